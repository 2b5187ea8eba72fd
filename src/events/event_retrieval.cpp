// Event retrieval: single events and batches, as the host drains them.
#include "events/event_retrieval.hpp"

#include <cstring>
#include <string_view>

#include "VostrelNativeBLE.h"
#include "events/batch_fill.hpp"
#include "events/guard.hpp"
#include "events/queues.hpp"
#include "events/text/notification_text.hpp"
#include "frame/log.hpp"
#include "frame/result_codes.hpp"

namespace vnb {
namespace {

constexpr int32_t kMaxEventsPerBatch = 511;
constexpr const char* kEventsBatchTag = "NATIVE:getEventsAsByteBuffer";
constexpr const char* kErrorEventsBatchTag = "NATIVE:getErrorEventsAsByteBuffer";

// One message with its type and real length; a buffer too small for it comes
// back zeroed and the message is discarded (the host sees the length it
// would have needed).
bool deliverOne(MessageQueue<QueuedMessage>& source, int32_t* eventType, size_t bufferSize, uint8_t* buffer,
                size_t* messageLength) noexcept {
    if (!eventType || !messageLength || (!buffer && bufferSize != 0)) return false;
    QueuedMessage message;
    if (!source.tryPop(message)) return false;
    const auto length = static_cast<size_t>(message.length);
    *eventType = message.eventType;
    *messageLength = length;
    if (length != 0) {
        if (bufferSize >= length)
            std::memcpy(buffer, message.data(), length);
        else if (bufferSize != 0)
            std::memset(buffer, 0, bufferSize);
    }
    return true;
}

void logDropped(const char* tag, size_t length, size_t bufferSize) noexcept {
    try {
        logf(1, tag, "Dropped event: its {} bytes do not fit a buffer of {} bytes", length, bufferSize);
    } catch (...) {
        logMessage(1, tag, "Dropped event: Buffer size too small");
    }
}

}  // namespace

bool deliverEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) noexcept {
    return deliverOne(eventQueue(), eventType, bufferSize, buffer, messageLength);
}

bool deliverErrorEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) noexcept {
    return deliverOne(errorEventQueue(), eventType, bufferSize, buffer, messageLength);
}

// A batch call without its outputs, or without a buffer to fill (none, or
// one of no size), takes nothing; the outputs it has say that nothing was
// delivered.
bool validBatchArguments(size_t bufferSize, const uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount) noexcept {
    if (bytesWritten && eventCount && buffer && bufferSize != 0) return true;
    if (bytesWritten) *bytesWritten = 0;
    if (eventCount) *eventCount = 0;
    return false;
}

int32_t deliverEventBatch(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount) {
    BatchLines lines;
    const auto batch = fillBatch(
        eventQueue(), bufferSize, buffer, kMaxEventsPerBatch,
        [&lines](const uint8_t* copied, size_t length) { lines.copied(copied, length); },
        [bufferSize](size_t length) { logDropped(kEventsBatchTag, length, bufferSize); });
    *bytesWritten = batch.bytesWritten;
    *eventCount = batch.count;
    if (batch.count == 0) return result::getEventsAsByteBuffer::kNoneWritten;
    lines.logBatch();
    return result::getEventsAsByteBuffer::kWritten;
}

int32_t deliverErrorEventBatch(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount) noexcept {
    const auto batch = fillBatch(
        errorEventQueue(), bufferSize, buffer, kMaxEventsPerBatch, [](const uint8_t*, size_t) noexcept {},
        [bufferSize](size_t length) { logDropped(kErrorEventsBatchTag, length, bufferSize); });
    *bytesWritten = batch.bytesWritten;
    *eventCount = batch.count;
    return batch.count == 0 ? result::getErrorEventsAsByteBuffer::kNoneWritten
                            : result::getErrorEventsAsByteBuffer::kWritten;
}

}  // namespace vnb
