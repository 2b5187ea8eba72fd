// checkService and checkCharacteristic, answered from what discovery stored.
#pragma once

#include <cstdint>

#include "connection/device_registry.hpp"

namespace vnb {

// result::checkService's codes but the caught failure (the export's guard
// gives that).
int32_t checkServiceOf(BleAddress address, const char* serviceUuid);
// result::checkCharacteristic's codes; with `property` > 0 the properties
// must be exactly those. A caught failure is reported.
int32_t checkCharacteristicOf(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                              int32_t property) noexcept;

}  // namespace vnb
