// The scanning exports.
#include "VostrelNativeBLE.h"
#include "advertising/advertisement_retrieval.hpp"
#include "advertising/advertisement_watcher.hpp"

extern "C" {

// A start while a watcher is current is not refused: startLocked stops the earlier one and puts a
// new one in its place. The filter text only reaches a log line, and thresholds outside the
// accepted range are adjusted by fixWatcherSettings, not rejected.
VNB_API int32_t VNB_CALL startBLEAdvertisementWatcher(const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm,
                                                      int32_t samplingMs) {
    return vnb::startAdvertisementWatcher(filter, inRangeDbm, outOfRangeDbm, samplingMs);
}

// A result of 3 does not mean the scan has ended: the state stays current until onStopped detaches
// it.
VNB_API int32_t VNB_CALL stopBLEAdvertisementWatcher(void) { return vnb::stopAdvertisementWatcher(); }

VNB_API int32_t VNB_CALL getAdvertisement(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi,
                                          char* localName) {
    return vnb::getOneAdvertisement(address, serviceUuids, dataSections, rssi, localName);
}

VNB_API int32_t VNB_CALL getAdvertisementsAsByteBuffer(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten,
                                                       int32_t* recordCount) {
    return vnb::getAdvertisementBatch(bufferSize, buffer, bytesWritten, recordCount);
}

}  // extern "C"
