// The state of the machine's Bluetooth radio, read from the platform's radio
// list. Also the gate at the start of scanning and connecting.
#pragma once

#include <cstdint>

namespace vnb {

// BluetoothAdapterStatus values.
inline constexpr int32_t kBluetoothOn = 1;
inline constexpr int32_t kBluetoothUnknown = 0;
inline constexpr int32_t kNoBluetoothRadio = -1;
inline constexpr int32_t kBluetoothOff = -2;
inline constexpr int32_t kBluetoothDisabled = -3;

// The state of the first Bluetooth radio whose state is one of the four the
// platform defines; kNoBluetoothRadio when there is none. Throws
// rt::hresult_error when the platform fails.
int32_t getBluetoothAdapterStatus();

// Asks the first Bluetooth radio for On (or Off) and returns what the platform
// allowed: 1 allowed, 0 unspecified, -2 denied by the user, -3 denied by the
// system; kNoBluetoothRadio when no Bluetooth radio gave one of these answers.
// Throws rt::hresult_error when the platform fails.
int32_t requestBluetoothRadioState(bool on);

}  // namespace vnb
