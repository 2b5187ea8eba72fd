// Event messages: int32 type, uint32 payload length, payload; little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame/little_endian.hpp"

namespace vnb {

struct EventDumps;  // events/text/line_text.hpp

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

// A payload as onEvent takes it: its length, the pieces it is written from,
// in order (the caller's, still owned by it), and the dumps of the message
// and of the payload when the caller made them before (for lines of its own
// too); without them onEvent makes its own.
struct EventPayload {
    struct Piece {
        const uint8_t* bytes = nullptr;
        size_t count = 0;
    };
    static constexpr size_t kMostPieces = 3;

    Piece pieces[kMostPieces] = {};
    size_t pieceCount = 0;
    size_t length = 0;
    const EventDumps* dumps = nullptr;

    EventPayload(const uint8_t* bytes, size_t count) noexcept : pieces{{bytes, count}}, pieceCount(1), length(count) {}
    EventPayload(Piece first, Piece second, Piece third, const EventDumps& madeDumps) noexcept
        : pieces{first, second, third},
          pieceCount(kMostPieces),
          length(first.count + second.count + third.count),
          dumps(&madeDumps) {}
    // False when a piece has a length but no bytes.
    bool complete() const noexcept {
        for (size_t i = 0; i < pieceCount; ++i)
            if (pieces[i].bytes == nullptr && pieces[i].count != 0) return false;
        return true;
    }
    // Writes the `length` bytes to `out`.
    void writeTo(uint8_t* out) const noexcept {
        for (size_t i = 0; i < pieceCount; ++i) {
            if (pieces[i].count != 0) std::memcpy(out, pieces[i].bytes, pieces[i].count);
            out += pieces[i].count;
        }
    }
};

// Builds the message, logs it at level 4 and pushes it into eventQueue
// (type >= 0) or errorEventQueue (type < 0), waiting while the queue is full.
// The payload is copied: a message of at most kInlineMessageBytes is written
// straight into its queue slot. Never throws.
void onEvent(int32_t eventType, const EventPayload& payload) noexcept;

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
    void push(int32_t eventType) const { onEvent(eventType, {bytes_.data(), bytes_.size()}); }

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
