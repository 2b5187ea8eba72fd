#include "characteristics/characteristic_lookup.hpp"

#include <optional>

#include "frame/result_codes.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {
namespace access = result::characteristicAccess;
}  // namespace

void lookUpCharacteristic(const CharacteristicRequest& request, FoundCharacteristic& found,
                          bool& characteristicTextConverted) {
    if (!registry::contains(request.address)) {
        found.code = access::kNotConnected;
        return;
    }
    std::optional<DeviceEntry> snapshot = registry::snapshot(request.address);
    if (!snapshot || !snapshot->device || !snapshot->gattSession) {
        found.code = access::kNotConnected;
        return;
    }
    found.entry = std::move(*snapshot);
    if (!found.entry.servicesDiscovered) {
        found.code = access::kNotDiscovered;
        return;
    }

    const char* serviceText = shownText(request.serviceUuid);
    const std::optional<rt::guid> serviceUuid = convertHostUuidText(request.serviceUuid, request.tag);
    if (!serviceUuid) {
        found.code = access::kBadServiceUuid;
        return;
    }
    const ServiceEntry* chosen = nullptr;
    for (const ServiceEntry& service : found.entry.services) {
        if (!service.service || !(service.service->Uuid() == *serviceUuid)) continue;
        logf(3, request.tag, "Service {} found on device {:016X}", serviceText, request.address);
        chosen = &service;
        if (request.serviceChoice == ServiceChoice::First) break;
    }
    if (!chosen) {
        logf(0, request.tag, "Service {} not found for device {:016X}", serviceText, request.address);
        found.code = access::kNoService;
        return;
    }

    const char* characteristicText = shownText(request.characteristicUuid);
    const std::optional<rt::guid> characteristicUuid = convertHostUuidText(request.characteristicUuid, request.tag);
    if (!characteristicUuid) {
        found.code = access::kBadCharacteristicUuid;
        return;
    }
    characteristicTextConverted = true;
    for (const auto& characteristic : chosen->characteristics) {
        if (characteristic && characteristic->Uuid() == *characteristicUuid) {
            logf(3, request.tag, "Characteristic {} found on device {:016X}", characteristicText, request.address);
            found.characteristic = characteristic;
            found.serviceUuid = *serviceUuid;
            found.characteristicUuid = *characteristicUuid;
            return;
        }
    }
    if (request.notFound == CharacteristicNotFound::NotFound) {
        logf(0, request.tag, "Characteristic {} not found for device {:016X}", characteristicText, request.address);
    } else {
        logf(1, request.tag, "Error (exception) obtaining characteristic {}, service {}, BLE device {:016X}",
             characteristicText, serviceText, request.address);
    }
    found.code = access::kNoCharacteristic;
}

int32_t communicationFailureCode(int32_t status, int32_t otherCode) noexcept {
    switch (status) {
        case static_cast<int32_t>(rt::GattCommunicationStatus::Unreachable): return access::kUnreachable;
        case static_cast<int32_t>(rt::GattCommunicationStatus::ProtocolError): return access::kProtocolError;
        case static_cast<int32_t>(rt::GattCommunicationStatus::AccessDenied): return access::kAccessDenied;
        default: return otherCode;
    }
}

}  // namespace vnb
