// The four exports through which the host drains events and error events.
#include "VostrelNativeBLE.h"
#include "events/event_retrieval.hpp"
#include "frame/guard.hpp"

extern "C" {

// Gives 1 only when deliverEvent says that it delivered. The pointers are passed on unchecked
// here.
VNB_API int32_t VNB_CALL getEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) {
    return vnb::deliverEvent(eventType, bufferSize, buffer, messageLength) ? 1 : 0;
}

VNB_API int32_t VNB_CALL getErrorEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) {
    // The host tells a delivered error event from none by the outputs.
    vnb::deliverErrorEvent(eventType, bufferSize, buffer, messageLength);
    return 0;
}

VNB_API int32_t VNB_CALL getEventsAsByteBuffer(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                               int32_t* eventCount) {
    // Checked before anything is taken from the queue, so a refused call costs the host no events.
    if (!vnb::validBatchArguments(bufferSize, buffer, bytesWritten, eventCount)) return 0;
    // A caught failure answers 0, as refused arguments do, so the return value alone does not tell
    // the two apart.
    return vnb::guardedExport("NATIVE:getEventsAsByteBuffer", "getEventsAsByteBuffer",
                              "Error (Exception) occurred, when pulling received data", int32_t{0},
                              [&] { return vnb::deliverEventBatch(bufferSize, buffer, bytesWritten, eventCount); });
}

VNB_API int32_t VNB_CALL getErrorEventsAsByteBuffer(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                                    int32_t* eventCount) {
    if (!vnb::validBatchArguments(bufferSize, buffer, bytesWritten, eventCount)) return 0;
    // Runs without guardedExport, unlike the event batch above, so an exception is not turned into
    // an answer at this level.
    return vnb::deliverErrorEventBatch(bufferSize, buffer, bytesWritten, eventCount);
}

}  // extern "C"
