// Scanning exports: not built yet.
#include "frame/not_built_yet.hpp"

extern "C" {
VNB_API int32_t VNB_CALL startBLEAdvertisementWatcher(const char*, int32_t, int32_t, int32_t) {
    return vnb::notBuiltYet("startBLEAdvertisementWatcher", -100);
}
VNB_API int32_t VNB_CALL stopBLEAdvertisementWatcher(void) { return vnb::notBuiltYet("stopBLEAdvertisementWatcher", -100); }
VNB_API int32_t VNB_CALL getAdvertisement(uint64_t*, char*, char*, int32_t*, char*) {
    return vnb::notBuiltYet("getAdvertisement", 0);
}
VNB_API int32_t VNB_CALL getAdvertisementsAsByteBuffer(uint64_t, uint8_t*, uint64_t* bytesWritten, int32_t* recordCount) {
    if (bytesWritten) *bytesWritten = 0;
    if (recordCount) *recordCount = 0;
    return vnb::notBuiltYet("getAdvertisementsAsByteBuffer", 0);
}
}
