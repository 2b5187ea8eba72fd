// Characteristic exports: not built yet.
#include "frame/not_built_yet.hpp"

extern "C" {
VNB_API int32_t VNB_CALL writeCharacteristic(uint64_t, const char*, const char*, const uint8_t*, size_t) {
    return vnb::notBuiltYet("writeCharacteristic", -100);
}
VNB_API int32_t VNB_CALL readCharacteristic(uint64_t, const char*, const char*, size_t, uint8_t*, size_t*) {
    return vnb::notBuiltYet("readCharacteristic", -100);
}
VNB_API int32_t VNB_CALL watchCharacteristicChanges(uint64_t, const char*, const char*) {
    return vnb::notBuiltYet("watchCharacteristicChanges", -100);
}
}
