// The radio exports. The platform calls inside them can fail; such a failure
// is reported like in every other export and gives -100, which no radio
// answer uses.
#include "VostrelNativeBLE.h"
#include "frame/guard.hpp"
#include "radio/adapter_status.hpp"

namespace {
constexpr int32_t kCaughtFailure = -100;
}

extern "C" {

VNB_API int32_t VNB_CALL checkBluetooth(void) {
    return vnb::guardedExport("NATIVE:checkBluetooth", "checkBluetooth",
                              "Error (Exception) occurred when reading the Bluetooth radio state", kCaughtFailure,
                              [] { return vnb::getBluetoothAdapterStatus(); });
}

VNB_API int32_t VNB_CALL startBluetooth(void) {
    return vnb::guardedExport("NATIVE:startBluetooth", "startBluetooth",
                              "Error (Exception) occurred when switching the Bluetooth radio on", kCaughtFailure,
                              [] { return vnb::requestBluetoothRadioState(true); });
}

VNB_API int32_t VNB_CALL stopBluetooth(void) {
    return vnb::guardedExport("NATIVE:stopBluetooth", "stopBluetooth",
                              "Error (Exception) occurred when switching the Bluetooth radio off", kCaughtFailure,
                              [] { return vnb::requestBluetoothRadioState(false); });
}

}  // extern "C"
