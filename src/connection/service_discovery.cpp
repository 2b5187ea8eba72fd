// serviceDiscovery and the export discoverServices.
#include "connection/service_discovery.hpp"

#include "connection/teardown_race.hpp"
#include "events/guard.hpp"
#include "frame/result_codes.hpp"
#include "frame/runtime_calls.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

constexpr const char* kDiscoveryTag = "NATIVE:serviceDiscovery";
constexpr const char* kDiscoverServicesTag = "NATIVE:discoverServices";

// A discovery that the runtime answers with anything but Success has not found
// the device's services (an empty list then means nothing): it counts as a
// failed discovery, not as a device without services.
bool answeredSuccess(rt::GattCommunicationStatus status) { return status == rt::GattCommunicationStatus::Success; }

// Works on the caller's local entry, whose service must be non-null. On false or an exception the
// caller drops that entry, so a service with only part of its characteristics read never reaches
// entry.services.
bool discoverCharacteristics(ServiceEntry& serviceEntry, rt::IBluetoothLEDevice& device, rt::BluetoothCacheMode mode) {
    auto& service = *serviceEntry.service;
    auto result = await(service.GetCharacteristicsAsync(mode));
    if (const auto status = result->Status(); !answeredSuccess(status)) {
        logf(0, kDiscoveryTag, "Characteristics of service {} for device {:016X} not available, status {}",
             uuidToString(service.Uuid()), device.BluetoothAddress(), static_cast<int32_t>(status));
        return false;
    }
    auto characteristics = result->Characteristics();
    const uint32_t count = characteristics->Size();
    for (uint32_t i = 0; i < count; ++i) {
        auto characteristic = characteristics->GetAt(i);
        // Skipped because the log line below dereferences it; the stored list holds no null
        // characteristic.
        if (!characteristic) continue;
        logf(3, kDiscoveryTag, "Found Characteristic {} in servic {} for device {:016X}",
             uuidToString(characteristic->Uuid()), uuidToString(service.Uuid()), device.BluetoothAddress());
        // Moved only after the log line, which still reads it.
        serviceEntry.characteristics.push_back(std::move(characteristic));
    }
    return true;
}

}  // namespace

int32_t serviceDiscovery(DeviceEntry& entry, uint8_t cacheMode,
                         const std::function<bool(const std::exception_ptr&)>& endedByTeardown) {
    try {
        const auto mode = static_cast<rt::BluetoothCacheMode>(cacheMode);
        auto& device = *entry.device;
        auto result = await(device.GetGattServicesAsync(mode));
        if (const auto status = result->Status(); !answeredSuccess(status)) {
            logf(0, kDiscoveryTag, "Services of device {:016X} not available, status {}", device.BluetoothAddress(),
                 static_cast<int32_t>(status));
            return result::discoverServices::kFailed;
        }
        auto services = result->Services();
        const uint32_t count = services->Size();
        for (uint32_t i = 0; i < count; ++i) {
            auto service = services->GetAt(i);
            if (!service) continue;
            logf(3, kDiscoveryTag, "Found Service {} for device {:016X}", uuidToString(service->Uuid()),
                 device.BluetoothAddress());
            ServiceEntry serviceEntry{std::move(service), {}};
            if (!discoverCharacteristics(serviceEntry, device, mode)) return result::discoverServices::kFailed;
            entry.services.push_back(std::move(serviceEntry));
        }
        entry.servicesDiscovered = true;
        return result::discoverServices::kDiscovered;
    } catch (...) {
        if (endedByTeardown && endedByTeardown(std::current_exception())) return kDiscoveryEndedByTeardown;
        reportCaught(kDiscoveryTag, "serviceDiscovery", "Error (Exception) occurred during service discovery");
        return result::discoverServices::kFailed;
    }
}

int32_t discoverIntoStoredEntry(BleAddress address, uint8_t cacheMode) {
    auto stored = registry::snapshot(address);
    if (!stored || !stored->device) {
        logf(1, kDiscoverServicesTag, "Device {:016X} not connected", address);
        return result::discoverServices::kNotConnected;
    }
    if (!stored->gattSession) {
        logf(1, kDiscoverServicesTag, "GATT session for device {:016X} not available", address);
        return result::discoverServices::kNoSession;
    }
    // Discover into a working entry, then append what was found to the stored
    // entry, provided it is still the same connection.
    DeviceEntry found;
    found.device = stored->device;
    found.gattSession = stored->gattSession;
    const int32_t result = serviceDiscovery(found, cacheMode, [&](const std::exception_ptr& failure) {
        return failedByTeardown(failure, address, *stored);
    });
    bool kept = false;
    registry::update(address, [&](DeviceEntry& entry) {
        // Not into an entry disconnected (and maybe connected anew) meanwhile.
        if (result == kDiscoveryEndedByTeardown || !isSameLiveConnection(entry, *stored)) return;
        for (auto& service : found.services) entry.services.push_back(std::move(service));
        if (found.servicesDiscovered) entry.servicesDiscovered = true;
        kept = true;
    });
    if (!kept) {
        logf(1, kDiscoverServicesTag, "Device {:016X} not connected", address);
        return result::discoverServices::kNotConnected;
    }
    return result;
}

}  // namespace vnb
