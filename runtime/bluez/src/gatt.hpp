// BlueZ's GATT service and characteristic objects as the surface's.
#pragma once

#include <string>

#include <vostrel_rt/gatt.hpp>

namespace vbz {

// The device's resolved services, in handle order.
rt::Ref<rt::IGattDeviceServicesResult> servicesOf(const std::string& devicePath,
                                                  const rt::Ref<rt::IBluetoothLEDevice>& device);

rt::Ref<rt::IInspectable> gattSessionStatics();

}  // namespace vbz
