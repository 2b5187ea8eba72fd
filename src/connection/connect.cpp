// connectToDevice: from a Bluetooth address to a registered device with an
// open GATT session and its first service discovery.
#include "connection/connect.hpp"

#include "VostrelNativeBLE.h"

#include "connection/connect_epoch.hpp"
#include "connection/device_registry.hpp"
#include "connection/disconnect.hpp"
#include "connection/service_discovery.hpp"
#include "connection/session_monitoring.hpp"
#include "connection/teardown_race.hpp"
#include "events/guard.hpp"
#include "frame/result_codes.hpp"
#include "frame/runtime_calls.hpp"
#include "frame/variant.hpp"
#include "radio/adapter_status.hpp"

namespace vnb {
namespace {

constexpr const char* kTag = "NATIVE:connectToDevice";
namespace connect_result = result::connectToDevice;

// Stage 1: the device object. A result other than 0 ends the call with it.
int32_t findDevice(BleAddress address, DeviceEntry& local) {
    logf(3, kTag, "Trying to connect Device {:016X}", address);
    // A teardown under way answers "connected" until it has erased the entry.
    if (!waitForTeardown(address, kTag)) return result::connectToDevice::kBusy;
    if (registry::contains(address)) {
        logf(3, kTag, "Device {:016X} is already connected", address);
        return connect_result::kAlreadyConnected;
    }
    logf(3, kTag, "Search for Information for Device {:016X}", address);
    auto statics = getStatics<rt::IBluetoothLEDeviceStatics>(rt::class_name::BluetoothLEDevice);
    local.device = await(statics->FromBluetoothAddressAsync(address));
    if (!local.device) {
        logf(1, kTag, "No device with BLE Address {:016X} found", address);
        return connect_result::kNoDevice;
    }
    logf(3, kTag, "Device Information for Device {:016X} stored in device map", address);
    return 0;
}

// Windows 10.0 build 22000 or later: Windows 11.
bool runsOnWindows11OrLater() {
    win32::OSVERSIONINFOEXW version{};
    version.dwMajorVersion = 10;
    version.dwMinorVersion = 0;
    version.dwBuildNumber = 22000;
    uint64_t conditions = 0;
    conditions = win32::VerSetConditionMask(conditions, win32::VER_MAJORVERSION, win32::VER_GREATER_EQUAL);
    conditions = win32::VerSetConditionMask(conditions, win32::VER_MINORVERSION, win32::VER_GREATER_EQUAL);
    conditions = win32::VerSetConditionMask(conditions, win32::VER_BUILDNUMBER, win32::VER_GREATER_EQUAL);
    return win32::VerifyVersionInfoW(
        &version, win32::VER_MAJORVERSION | win32::VER_MINORVERSION | win32::VER_BUILDNUMBER, conditions);
}

// Optional: a device or driver that refuses does not stop the connection.
// The 32-bit variant never asks (it is discarded there at compile time).
[[maybe_unused]] void requestThroughputOptimizedParameters(rt::IBluetoothLEDevice& device) {
    if (!runsOnWindows11OrLater()) {
        logMessage(2, kTag, "Preferred connection parameters not supported on this Windows version.");
        return;
    }
    try {
        logMessage(2, kTag, "Will request connection parameters");
        auto statics = getStatics<rt::IBluetoothLEPreferredConnectionParametersStatics>(
            rt::class_name::BluetoothLEPreferredConnectionParameters);
        // The request object is released at once; it is not kept in the entry.
        device.RequestPreferredConnectionParameters(statics->ThroughputOptimized());
        logMessage(2, kTag, "Requested preferred BLE connection parameters (Windows 11+).");
    } catch (...) {
        logMessage(1, kTag, "Could not set preferred connection parameters.");
    }
}

// The 32-bit library's (the 64-bit one drops its call at compile time). A
// lookup that fails leaves the session's changes unreported; the connection
// itself stands.
[[maybe_unused]] void rememberAddressOf(BleAddress address, rt::IGattSession& session) {
    try {
        rememberSessionAddress(session, address);
    } catch (...) {
        logf(1, kTag, "The classic device of {:016X} could not be looked up: its session changes are not reported",
             address);
    }
}

// Stage 2: the device id and the GATT session. A result other than 0 ends the
// call with it.
int32_t openSession(BleAddress address, DeviceEntry& local) {
    logf(3, kTag, "connectToDevice: Getting Bluetooth Device ID for Device {:016X}", address);
    auto deviceId = local.device->BluetoothDeviceId();
    if (!deviceId) {
        logf(3, kTag, "Bluetooth Device ID for Device {:016X} is not available", address);
        return connect_result::kNoDeviceId;
    }
    logf(3, kTag, "Establishing GATT session for Device {:016X}", address);
    auto statics = getStatics<rt::IGattSessionStatics>(rt::class_name::GattSession);
    local.gattSession = await(statics->FromDeviceIdAsync(deviceId));
    if (!local.gattSession) {
        logf(0, kTag, "GATT Session for device {:016X} could not be established", address);
        return connect_result::kNoSession;
    }
    auto& session = *local.gattSession;
    if (session.CanMaintainConnection()) session.MaintainConnection(true);
    if constexpr (kX86Variant) {
        rememberAddressOf(address, session);
        // Reported from connect on; the token is not kept, the registration not removed.
        watchSessionStatus(session);
    }
    const bool maintain = session.MaintainConnection();
    const bool canMaintain = session.CanMaintainConnection();
    const auto status = session.SessionStatus();
    logf(3, kTag,
         "GATT Session for device {:016X} established, Session Status {}, canMaintainConnection {}, MaintainConnection "
         "{}",
         address, static_cast<int32_t>(status), canMaintain ? 1 : 0, maintain ? 1 : 0);
    if constexpr (!kX86Variant) requestThroughputOptimizedParameters(*local.device);
    return 0;
}

// Stores the entry unless a closeNative began since the connect did; then the
// connection is closed again (ClosedWhileConnecting), as closeNative would have closed it.
int32_t store(BleAddress address, DeviceEntry& local, uint64_t epoch) {
    switch (connect_epoch::storeUnlessClosedSince(epoch, [&] { return registry::insertIfAbsent(address, local); })) {
        case connect_epoch::Stored::Inserted:
            logf(2, kTag, "BLE device {:016X} was successfully connected", address);
            return connect_result::kConnected;
        case connect_epoch::Stored::AlreadyPresent:
            // Another thread connected the same address meanwhile; its entry
            // stays and this connection's objects are released.
            logf(3, kTag, "Device {:016X} is already connected", address);
            return connect_result::kAlreadyConnected;
        case connect_epoch::Stored::ClosedSince: break;
    }
    logf(1, kTag, "Device {:016X} was connected while the library was being closed; closing it again", address);
    closeConnection(address, local);
    return connect_result::kClosedWhileConnecting;
}

}  // namespace

int32_t connect(BleAddress address, uint8_t cacheMode) {
    const uint64_t epoch = connect_epoch::current();
    int32_t adapterStatus = 0;
    try {
        adapterStatus = getBluetoothAdapterStatus();
    } catch (...) {
        reportCaught(kTag, "connectToDevice (check Bluetooth)",
                     "Error (Exception) occurred checking Bluetooth for {:016X}", address);
        return connect_result::kFailure;
    }
    if (adapterStatus != result::checkBluetooth::kOn) {
        logf(1, kTag, "Bluetooth is not available: {}", adapterStatus);
        return adapterStatus;
    }

    DeviceEntry local;
    try {
        if (int32_t early = findDevice(address, local)) return early;
    } catch (...) {
        reportCaught(kTag, "connectToDevice (get device information)",
                     "Error (Exception) occurred during connection to {:016X}", address);
        return connect_result::kFailure;
    }
    try {
        if (int32_t early = openSession(address, local)) return early;
    } catch (...) {
        reportCaught(kTag, "connectToDevice (establish GATT session)",
                     "Error (Exception) occurred during connecttion to {:016X}", address);
        return connect_result::kFailure;
    }

    serviceDiscovery(local, cacheMode);  // a failed discovery leaves servicesDiscovered false
    return store(address, local, epoch);
}

}  // namespace vnb
