// Event messages: int32 type, uint32 payload length, payload; little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame/little_endian.hpp"

namespace vnb {

struct TextInPlace;

enum EventType : int32_t {
    CharacteristicChanged = 1,
    WatcherStopped = 2,
    SessionStatusChanged = 3,
    PduSizeChanged = 4,
    ExceptionCaught = -1,
    UnknownExceptionCaught = -2,
    WatcherStoppedWithError = -6,
    ConnectionLost = -7,
};

inline constexpr size_t kEventHeaderSize = 8;

// Builds the message, logs it at level 4 and pushes it into eventQueue
// (type >= 0) or errorEventQueue (type < 0), waiting while the queue is full.
// The payload is copied. Never throws.
void onEvent(int32_t eventType, const uint8_t* payload, size_t payloadLength) noexcept;

// The same, with the dump of the whole message (the header of eventType and
// payloadLength, then the payload) made by a caller that shows it in lines of
// its own too: `messageDump` the whole message's, `payloadDump` its tail from
// the payload on, standing in the caller's buffer with room in front. The
// lines are written around them.
void onEvent(int32_t eventType, const uint8_t* payload, size_t payloadLength, const TextInPlace& messageDump,
             const TextInPlace& payloadDump) noexcept;

// The same for a message that travels inside its queue slot (a payload of at
// most kInlineMessageBytes - kEventHeaderSize bytes), whose payload the
// caller writes straight into that slot: `writePayload(payload, context)`
// fills the payloadLength bytes at `payload`.
using WritePayload = void (*)(uint8_t* payload, const void* context) noexcept;
void onEvent(int32_t eventType, size_t payloadLength, WritePayload writePayload, const void* context,
             const TextInPlace& messageDump, const TextInPlace& payloadDump) noexcept;

// The message header: type and payload length, little-endian.
void writeEventHeader(uint8_t* out, int32_t eventType, uint32_t payloadLength) noexcept;

// Packs a payload: little-endian integers, texts with their zero byte.
class PayloadWriter {
public:
    explicit PayloadWriter(size_t reserve = 0) { bytes_.reserve(reserve); }
    PayloadWriter& u8(uint8_t v) { return raw(&v, 1); }
    PayloadWriter& u16(uint16_t v) { return le(v); }
    PayloadWriter& u32(uint32_t v) { return le(v); }
    PayloadWriter& i32(int32_t v) { return le(static_cast<uint32_t>(v)); }
    PayloadWriter& u64(uint64_t v) { return le(v); }
    // Length (with the zero byte) as u32, then the text and a zero byte.
    PayloadWriter& lengthPrefixedText(std::string_view text) {
        u32(static_cast<uint32_t>(text.size() + 1));
        raw(text.data(), text.size());
        return u8(0);
    }
    PayloadWriter& raw(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + count);
        return *this;
    }
    void push(int32_t eventType) const { onEvent(eventType, bytes_.data(), bytes_.size()); }

private:
    template <class U>
    PayloadWriter& le(U v) {
        uint8_t encoded[sizeof(U)];
        storeLittleEndian(encoded, v);
        return raw(encoded, sizeof encoded);
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace vnb
