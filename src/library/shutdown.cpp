// closeNative: disconnects every registered device before the host unloads
// the library. Nothing else changes; the library stays usable.
#include "library/shutdown.hpp"

#include "connection/connect_epoch.hpp"
#include "connection/device_registry.hpp"
#include "connection/disconnect.hpp"
#include "events/guard.hpp"

namespace vnb {
namespace {

constexpr const char* kTag = "NATIVE:closeNative";

void disconnectForShutdown(BleAddress address, const DeviceEntry& entry) {
    try {
        if (!entry.device) return;
        const int32_t result = disconnectDevice(address);
        if (result < 0) {
            logf(4, kTag, "Error {} disconnecting device with MAC Address {:016X}", result, address);
        } else {
            logf(4, kTag, "Device with MAC Address {:016X} disconnected", address);
        }
    } catch (...) {
        // One device's failure never stops the walk.
        reportCaught(kTag, "closeNative", "Error (Exception) occurred closing device with MAC Address {:016X}",
                     address);
    }
}

}  // namespace

void closeAllDevices() noexcept {
    logMessage(2, kTag, "closing VOSTRELNativeBle.dll");
    try {
        connect_epoch::advance();  // a connect begun before this closes what it opened
        registry::visitAll(disconnectForShutdown);
    } catch (...) {
        reportCaught(kTag, "closeNative", "Error (Exception) occurred during closeNative");
    }
    logMessage(2, kTag, "closed VOSTRELNativeBle.dll");
}

}  // namespace vnb
