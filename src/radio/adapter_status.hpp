// The state of the machine's Bluetooth radio, read from the platform's radio
// list. Also the gate at the start of scanning and connecting.
#pragma once

#include <cstdint>

#include "frame/result_codes.hpp"

namespace vnb {

// The state of the first Bluetooth radio whose state is one of the four the
// platform defines (checkBluetooth's codes); NoRadio when there is none. Throws
// rt::hresult_error when the platform fails.
int32_t getBluetoothAdapterStatus();

// Asks the first Bluetooth radio for On (or Off) and returns what the platform
// allowed (startBluetooth's codes); NoRadio when no Bluetooth radio gave one
// of these answers.
// Throws rt::hresult_error when the platform fails.
int32_t requestBluetoothRadioState(bool on);

}  // namespace vnb
