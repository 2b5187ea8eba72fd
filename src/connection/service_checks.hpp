// checkService and checkCharacteristic, answered from what discovery stored.
#pragma once

#include <cstdint>

#include "connection/device_registry.hpp"

namespace vnb {

// 1 present, -1 absent, -2 not connected, -3 bad UUID text, -4 services not
// discovered.
int32_t checkServiceOf(BleAddress address, const char* serviceUuid);
// 1 present (with exactly `property` when it is > 0), -1 no such
// characteristic, -2 other properties, -3 not connected, -4 services not
// discovered, -5 no such service, -6 / -7 bad service / characteristic UUID
// text, -100 a failure was caught and reported.
int32_t checkCharacteristicOf(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                              int32_t property) noexcept;

}  // namespace vnb
