// Event retrieval: single events and batches, as the host drains them.
#include "events/event_retrieval.hpp"

#include <bit>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "VostrelNativeBLE.h"
#include "events/batch_fill.hpp"
#include "events/guard.hpp"
#include "events/queues.hpp"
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

// How many leading bytes two messages share.
size_t sharedLead(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) noexcept {
    const size_t most = aLength < bLength ? aLength : bLength;
    size_t shared = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: a mask of the equal ones.
    for (; shared + 16 <= most; shared += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + shared));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + shared));
        const auto unequal = static_cast<uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
        if (unequal != 0) return shared + static_cast<size_t>(std::countr_zero(unequal));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time; the lowest differing bit of two words read
        // little-endian lies in their first differing byte.
        for (; shared + 8 <= most; shared += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + shared, 8);
            std::memcpy(&y, b + shared, 8);
            if (x != y) return shared + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (shared < most && a[shared] == b[shared]) ++shared;
    return shared;
}

// The batch's lines: each copied message is dumped once, into the batch's
// line, and its own line shows those same characters. Messages that follow
// one another mostly begin alike (a characteristic notifying again: the same
// header, address and UUID texts), so the dump of the bytes a message shares
// with the one before it is copied from that one's dump.
class BatchLines {
public:
    BatchLines() { fmt::format_to(fmt::appender(batch_.text()), FMT_COMPILE("Wrote: ")); }

    void copied(const uint8_t* bytes, size_t length) {
        auto& text = batch_.text();
        const bool first = previous_ == nullptr;
        const size_t dumpAt = text.size() + (first ? 0 : 1);  // after the colon between two dumps
        const size_t shared = first ? 0 : sharedLead(previous_, previousLength_, bytes, length);
        if (shared != 0) {
            text.resize(dumpAt + 3 * shared - 1);
            text[dumpAt - 1] = ':';
            std::memcpy(text.data() + dumpAt, text.data() + previousDumpAt_, 3 * shared - 1);
        }
        appendHex(text, bytes + shared, length - shared, !first || shared != 0);
        // The line is written around this dump, in the text of the dumps
        // before it, and ends where the dump ends for the time it is logged.
        text.push_back('\0');
        logCompiledBefore(4, kEventsBatchTag, FMT_COMPILE("Copy event -> dataLength: {}, data {}"),
                          TextInPlace{text.data() + dumpAt, 3 * length - 1, dumpAt}, length);
        text.resize(text.size() - 1);
        previous_ = bytes;
        previousLength_ = length;
        previousDumpAt_ = dumpAt;
    }

    void logBatch() { batch_.log(3, kEventsBatchTag); }

private:
    LongLineText batch_;
    // The message copied before, where the caller's buffer still holds it.
    const uint8_t* previous_ = nullptr;
    size_t previousLength_ = 0;
    size_t previousDumpAt_ = 0;
};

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
