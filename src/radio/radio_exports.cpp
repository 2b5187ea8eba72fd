// The radio exports. The platform calls inside them can fail; such a failure
// is reported like in every other export and gives the caught failure, which
// no radio answer uses.
#include "VostrelNativeBLE.h"
#include "events/guard.hpp"
#include "frame/result_codes.hpp"
#include "radio/adapter_status.hpp"

extern "C" {

VNB_API int32_t VNB_CALL checkBluetooth(void) {
    return vnb::guardedExport("NATIVE:checkBluetooth", "checkBluetooth",
                              "Error (Exception) occurred when reading the Bluetooth radio state",
                              vnb::result::checkBluetooth::kFailure, [] { return vnb::getBluetoothAdapterStatus(); });
}

VNB_API int32_t VNB_CALL startBluetooth(void) {
    return vnb::guardedExport(
        "NATIVE:startBluetooth", "startBluetooth", "Error (Exception) occurred when switching the Bluetooth radio on",
        vnb::result::startBluetooth::kFailure, [] { return vnb::requestBluetoothRadioState(true); });
}

VNB_API int32_t VNB_CALL stopBluetooth(void) {
    return vnb::guardedExport(
        "NATIVE:stopBluetooth", "stopBluetooth", "Error (Exception) occurred when switching the Bluetooth radio off",
        vnb::result::stopBluetooth::kFailure, [] { return vnb::requestBluetoothRadioState(false); });
}

}  // extern "C"
