// Connecting a device by its address: the device, its GATT session, the first
// service discovery and the new registry entry.
#pragma once

#include <cstdint>

#include "connection/device_registry.hpp"

namespace vnb {

// connectToDevice's result (result::connectToDevice); a caught failure is
// reported.
int32_t connect(BleAddress address, uint8_t cacheMode);

}  // namespace vnb
