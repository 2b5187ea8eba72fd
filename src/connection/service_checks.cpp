// checkService and checkCharacteristic: answered from what discovery stored,
// without asking the device.
#include "connection/service_checks.hpp"

#include <optional>

#include "connection/device_registry.hpp"
#include "connection/teardown_race.hpp"
#include "events/guard.hpp"
#include "frame/result_codes.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

constexpr const char* kCheckServiceTag = "NATIVE:checkService";
constexpr const char* kCheckCharacteristicTag = "NATIVE:checkCharacteristic";
namespace service_result = result::checkService;
namespace characteristic_result = result::checkCharacteristic;

// The stored entry when it has a device and a session.
std::optional<DeviceEntry> connectedEntry(BleAddress address) {
    // The snapshot is a copy with its own references, so callers walk its services without holding
    // a registry lock. A teardown can still close those objects meanwhile, which is why the
    // callers handle that case separately.
    auto entry = registry::snapshot(address);
    if (!entry || !entry->device || !entry->gattSession) return std::nullopt;
    return entry;
}

// checkCharacteristic once the service is found: the characteristic in it,
// and its properties. Its failures have a line of their own.
int32_t checkInService(const ServiceEntry& service, BleAddress address, const char* serviceUuid,
                       const char* characteristicUuid, const rt::guid& characteristicGuid, int32_t property) {
    logf(3, kCheckCharacteristicTag, "Discover characteristic {} on Service {}, BLE device {:016x}", characteristicUuid,
         serviceUuid, address);
    rt::Ref<rt::IGattCharacteristic> found;
    for (const auto& characteristic : service.characteristics) {
        if (characteristic->Uuid() == characteristicGuid) {
            logf(3, kCheckCharacteristicTag, "Characteristic {} found on device {:016X}", characteristicUuid, address);
            found = characteristic;
            break;
        }
    }
    if (!found) {
        logf(1, kCheckCharacteristicTag, "Characteristic {} not found in service {}, BLE device {:016X}",
             characteristicUuid, serviceUuid, address);
        return characteristic_result::kNoCharacteristic;
    }
    if (property > 0 && static_cast<int64_t>(found->CharacteristicProperties()) != property) {
        logf(1, kCheckCharacteristicTag,
             "Property {} not available for characteristic {}, service {}, BLE device {:016X}", property,
             characteristicUuid, serviceUuid, address);
        return characteristic_result::kPropertiesDiffer;
    }
    return characteristic_result::kPresent;
}

}  // namespace

int32_t checkServiceOf(BleAddress address, const char* serviceUuid) {
    auto entry = connectedEntry(address);
    if (!entry) return service_result::kNotConnected;
    if (!entry->servicesDiscovered) return service_result::kNotDiscovered;
    auto wanted = convertHostUuidText(serviceUuid, kCheckServiceTag);
    if (!wanted) return service_result::kBadServiceUuid;
    return notConnectedWhenTornDown(address, *entry, service_result::kNotConnected, kCheckServiceTag, [&] {
        for (const auto& service : entry->services) {
            if (service.service->Uuid() == *wanted) {
                logf(3, kCheckServiceTag, "Service {} found on device {:016X}", serviceUuid, address);
                return service_result::kPresent;
            }
        }
        return service_result::kAbsent;
    });
}

int32_t checkCharacteristicOf(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                              int32_t property) noexcept {
    std::optional<DeviceEntry> entry;
    bool inService = false;  // in checkInService
    try {
        entry = connectedEntry(address);
        if (!entry) return characteristic_result::kNotConnected;
        if (!entry->servicesDiscovered) return characteristic_result::kNotDiscovered;
        auto serviceGuid = convertHostUuidText(serviceUuid, kCheckCharacteristicTag);
        if (!serviceGuid) return characteristic_result::kBadServiceUuid;
        // Every match is logged; the last one is used.
        const ServiceEntry* service = nullptr;
        if (notConnectedWhenTornDown(address, *entry, characteristic_result::kNotConnected, kCheckCharacteristicTag,
                                     [&] {
                                         for (const auto& candidate : entry->services) {
                                             if (candidate.service->Uuid() == *serviceGuid) {
                                                 logf(3, kCheckCharacteristicTag, "Service {} found on device {:016X}",
                                                      serviceUuid, address);
                                                 service = &candidate;
                                             }
                                         }
                                         return 0;
                                     }) != 0)
            return characteristic_result::kNotConnected;
        if (!service) {
            logf(0, kCheckCharacteristicTag, "Service {} not found for device {:016X}", serviceUuid, address);
            return characteristic_result::kNoService;
        }
        auto characteristicGuid = convertHostUuidText(characteristicUuid, kCheckCharacteristicTag);
        if (!characteristicGuid) return characteristic_result::kBadCharacteristicUuid;
        inService = true;
        return checkInService(*service, address, serviceUuid, characteristicUuid, *characteristicGuid, property);
    } catch (...) {
        if (!inService) {
            reportCaught(kCheckCharacteristicTag, "checkCharacteristic",
                         "Error (Exception) occurred during checkCharacteristic");
            return characteristic_result::kFailure;
        }
        if (failedByTeardown(std::current_exception(), address, *entry)) {
            logDisconnectedDuringCall(kCheckCharacteristicTag, address);
            return characteristic_result::kNotConnected;
        }
        reportCaught(kCheckCharacteristicTag, "checkCharacteristic",
                     "Error (exception) checking characteristic {}, service {}, BLE device {:016X}", characteristicUuid,
                     serviceUuid, address);
        return characteristic_result::kFailure;
    }
}

}  // namespace vnb
