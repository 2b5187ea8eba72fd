// Connecting a device by its address: the device, its GATT session, the first
// service discovery and the new registry entry.
#pragma once

#include <cstdint>

#include "connection/device_registry.hpp"

namespace vnb {

// 3 connected, 2 already connected, the radio status when Bluetooth is not
// on, -4 no such device, -5 no device id, -6 no GATT session, -100 a failure
// was caught and reported.
int32_t connect(BleAddress address, uint8_t cacheMode);

}  // namespace vnb
