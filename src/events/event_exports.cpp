// The four exports through which the host drains events and error events.
#include "VostrelNativeBLE.h"
#include "events/event_retrieval.hpp"
#include "events/guard.hpp"
#include "frame/result_codes.hpp"

extern "C" {

VNB_API int32_t VNB_CALL getEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) {
    return vnb::deliverEvent(eventType, bufferSize, buffer, messageLength) ? vnb::result::getEvent::kDelivered
                                                                           : vnb::result::getEvent::kNoneQueued;
}

VNB_API int32_t VNB_CALL getErrorEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) {
    // The host tells a delivered error event from none by the outputs.
    vnb::deliverErrorEvent(eventType, bufferSize, buffer, messageLength);
    return vnb::result::getErrorEvent::kAlways;
}

VNB_API int32_t VNB_CALL getEventsAsByteBuffer(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                               int32_t* eventCount) {
    if (!vnb::validBatchArguments(bufferSize, buffer, bytesWritten, eventCount))
        return vnb::result::getEventsAsByteBuffer::kNoneWritten;
    return vnb::guardedExport("NATIVE:getEventsAsByteBuffer", "getEventsAsByteBuffer",
                              "Error (Exception) occurred, when pulling received data",
                              vnb::result::getEventsAsByteBuffer::kNoneWritten,
                              [&] { return vnb::deliverEventBatch(bufferSize, buffer, bytesWritten, eventCount); });
}

VNB_API int32_t VNB_CALL getErrorEventsAsByteBuffer(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                                    int32_t* eventCount) {
    if (!vnb::validBatchArguments(bufferSize, buffer, bytesWritten, eventCount))
        return vnb::result::getErrorEventsAsByteBuffer::kNoneWritten;
    return vnb::deliverErrorEventBatch(bufferSize, buffer, bytesWritten, eventCount);
}

}  // extern "C"
