// BlueZ's device objects as the surface's Bluetooth LE device, its device id,
// and the classic device class used to map an id back to an address.
#pragma once

#include <string>

#include <vostrel_rt/bluetooth.hpp>

namespace vbz {

// The device object at a BlueZ path (the surface's device id text).
rt::Ref<rt::IBluetoothLEDevice> leDeviceAt(const std::string& path, uint64_t address);
rt::Ref<rt::IBluetoothDeviceId> deviceIdOf(const std::string& path);

rt::Ref<rt::IInspectable> leDeviceStatics();
rt::Ref<rt::IInspectable> classicDeviceStatics();
rt::Ref<rt::IInspectable> preferredConnectionParametersStatics();

}  // namespace vbz
