// A batch's lines. Each copied message is dumped once, into the batch's
// line, and its own "Copy event" line shows those same characters, written
// around them. Messages that follow one another mostly begin alike (a
// characteristic notifying again: the same header, address and UUID texts),
// so the dump of the bytes a message shares with the one before it is copied
// from that one's dump, found by comparing the two where the host's buffer
// holds them.
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "events/text/hex_text.hpp"
#include "events/text/line_text.hpp"
#include "events/text/notification_text.hpp"
#include "frame/thread_exit.hpp"

namespace vnb {
namespace {

constexpr const char* kEventsBatchTag = "NATIVE:getEventsAsByteBuffer";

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

// The calling thread's batch text, kept between batches: a batch line
// allocates only when it is longer than any this thread has logged before. A
// batch logged while the thread's text is in use (a sink that logs through
// the library from inside its call) gets a text of its own.
thread_local BatchLines::Text* threadTextInUse = nullptr;

}  // namespace

struct BatchLines::Text {
    fmt::memory_buffer line;
};

namespace {

// Made on the thread's first batch and deleted at its end (frame/thread_exit.hpp:
// not a thread_local object, whose destructor would keep the library loaded).
constinit thread_local BatchLines::Text* threadText = nullptr;

void deleteThreadText() noexcept {
    delete threadText;
    threadText = nullptr;
}

BatchLines::Text* keptText() {
    if (!threadText) {
        threadText = new BatchLines::Text;
        atThreadExit(&deleteThreadText);
    }
    return threadText;
}

}  // namespace

BatchLines::BatchLines() {
    text_ = threadTextInUse ? new Text : keptText();
    if (text_ == threadText) threadTextInUse = text_;
    text_->line.clear();  // keeps its capacity
    fmt::format_to(fmt::appender(text_->line), FMT_COMPILE("Wrote: "));
}

BatchLines::~BatchLines() {
    if (text_ == threadText)
        threadTextInUse = nullptr;
    else
        delete text_;
}

void BatchLines::copied(const uint8_t* bytes, size_t length) {
    auto& text = text_->line;
    const bool first = previous_ == nullptr;
    const size_t dumpAt = text.size() + (first ? 0 : 1);  // after the colon between two dumps
    const size_t shared = first ? 0 : sharedLead(previous_, previousLength_, bytes, length);
    if (shared != 0) {
        text.resize(dumpAt + 3 * shared - 1);
        text[dumpAt - 1] = ':';
        std::memcpy(text.data() + dumpAt, text.data() + previousDumpAt_, 3 * shared - 1);
    }
    appendHex(text, bytes + shared, length - shared, !first || shared != 0);
    // The line is written around this dump, in the text of the dumps before
    // it, and ends where the dump ends for the time it is logged.
    text.push_back('\0');
    logCompiledBefore(4, kEventsBatchTag, FMT_COMPILE("Copy event -> dataLength: {}, data {}"),
                      TextInPlace{text.data() + dumpAt, 3 * length - 1, dumpAt}, length);
    text.resize(text.size() - 1);
    previous_ = bytes;
    previousLength_ = length;
    previousDumpAt_ = dumpAt;
}

void BatchLines::logBatch() {
    text_->line.push_back('\0');
    logMessage(3, kEventsBatchTag, text_->line.data());
}

}  // namespace vnb
