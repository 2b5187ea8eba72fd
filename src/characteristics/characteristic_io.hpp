// Writing, reading and watching characteristic values: the work behind the
// three exports, and the notification handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vostrel_rt/gatt.hpp>

#include "connection/device_registry.hpp"

namespace vnb {

int32_t writeCharacteristicValue(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                                 const uint8_t* data, size_t dataLength) noexcept;

int32_t readCharacteristicValue(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                                size_t bufferSize, uint8_t* buffer, size_t* receivedLength) noexcept;

int32_t watchCharacteristic(BleAddress address, const char* serviceUuid, const char* characteristicUuid) noexcept;

// The ValueChanged handler: queues a CharacteristicChanged event. Never throws.
void onDataReceivedCPP(const rt::Ref<rt::IGattCharacteristic>& sender,
                       const rt::Ref<rt::IGattValueChangedEventArgs>& args) noexcept;

// CharacteristicChanged payload: address (8), service UUID text field (37),
// characteristic UUID text field (37), value length (4), value.
inline constexpr size_t kCharacteristicChangedHeaderSize = 86;

}  // namespace vnb
