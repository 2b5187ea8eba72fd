/*
 * Resolves a device address and two UUID texts to one characteristic, turning each refusal into a
 * code. The checks run in a fixed order (device, discovery, service, characteristic) and the first
 * to fail sets the code and returns, so a normal return with code 0 means found. After an
 * exception, runWithCharacteristic uses the snapshot and the converted flag left behind to choose
 * its result and report.
 */
#include "characteristics/characteristic_lookup.hpp"

#include <optional>

#include "frame/uuid_text.hpp"

namespace vnb {

void lookUpCharacteristic(const CharacteristicRequest& request, FoundCharacteristic& found,
                          bool& characteristicTextConverted) {
    if (!registry::contains(request.address)) {
        found.code = -4;
        return;
    }
    // A separate registry call from the check above, so the entry may be gone by now; that also
    // yields -4.
    std::optional<DeviceEntry> snapshot = registry::snapshot(request.address);
    if (!snapshot || !snapshot->device || !snapshot->gattSession) {
        found.code = -4;
        return;
    }
    found.entry = std::move(*snapshot);
    if (!found.entry.servicesDiscovered) {
        found.code = -6;
        return;
    }

    const char* serviceText = shownText(request.serviceUuid);
    const std::optional<rt::guid> serviceUuid = convertHostUuidText(request.serviceUuid, request.tag);
    if (!serviceUuid) {
        found.code = -5;
        return;
    }
    // Points into found.entry.services, so that vector must stay untouched until the
    // characteristic search is done.
    const ServiceEntry* chosen = nullptr;
    for (const ServiceEntry& service : found.entry.services) {
        if (!service.service || !(service.service->Uuid() == *serviceUuid)) continue;
        logf(3, request.tag, "Service {} found on device {:016X}", serviceText, request.address);
        chosen = &service;
        // With matches at positions 1 and 3, First takes 1, while Last runs on and keeps 3.
        if (request.serviceChoice == ServiceChoice::First) break;
    }
    if (!chosen) {
        logf(0, request.tag, "Service {} not found for device {:016X}", serviceText, request.address);
        found.code = -7;
        return;
    }

    const char* characteristicText = shownText(request.characteristicUuid);
    const std::optional<rt::guid> characteristicUuid = convertHostUuidText(request.characteristicUuid, request.tag);
    if (!characteristicUuid) {
        found.code = -8;
        return;
    }
    // Set before the Uuid() calls below, so that a failure in them is logged with both UUID texts.
    characteristicTextConverted = true;
    for (const auto& characteristic : chosen->characteristics) {
        // The first match wins, whatever serviceChoice says. Only the chosen service is searched:
        // a characteristic held by another service with the same UUID still ends in -9.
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
    found.code = -9;
}

// Success falls to the default too, so callers must test for it first.
int32_t communicationFailureCode(int32_t status, int32_t otherCode) noexcept {
    switch (status) {
        case static_cast<int32_t>(rt::GattCommunicationStatus::Unreachable): return -1;
        case static_cast<int32_t>(rt::GattCommunicationStatus::ProtocolError): return -2;
        case static_cast<int32_t>(rt::GattCommunicationStatus::AccessDenied): return -3;
        default: return otherCode;
    }
}

}  // namespace vnb
