// Connection exports: not built yet.
#include "frame/not_built_yet.hpp"

extern "C" {
VNB_API int32_t VNB_CALL connectToDevice(uint64_t, uint8_t) { return vnb::notBuiltYet("connectToDevice", -100); }
VNB_API int32_t VNB_CALL discoverServices(uint64_t, uint8_t) { return vnb::notBuiltYet("discoverServices", -100); }
VNB_API int32_t VNB_CALL checkService(uint64_t, const char*) { return vnb::notBuiltYet("checkService", -100); }
VNB_API int32_t VNB_CALL checkCharacteristic(uint64_t, const char*, const char*, int32_t) {
    return vnb::notBuiltYet("checkCharacteristic", -100);
}
VNB_API int32_t VNB_CALL getMaxPduSize(uint64_t) { return vnb::notBuiltYet("getMaxPduSize", -100); }
VNB_API int32_t VNB_CALL activateGATTSessionCallback(uint64_t) {
    return vnb::notBuiltYet("activateGATTSessionCallback", -100);
}
VNB_API int32_t VNB_CALL sendDisconnect(uint64_t) { return vnb::notBuiltYet("sendDisconnect", -1); }
VNB_API void VNB_CALL closeNative(void) { vnb::notBuiltYet("closeNative", 0); }
}
