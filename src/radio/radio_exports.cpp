// Radio exports: not built yet.
#include "frame/not_built_yet.hpp"

extern "C" {
VNB_API int32_t VNB_CALL checkBluetooth(void) { return vnb::notBuiltYet("checkBluetooth", -100); }
VNB_API int32_t VNB_CALL startBluetooth(void) { return vnb::notBuiltYet("startBluetooth", -100); }
VNB_API int32_t VNB_CALL stopBluetooth(void) { return vnb::notBuiltYet("stopBluetooth", -100); }
}
