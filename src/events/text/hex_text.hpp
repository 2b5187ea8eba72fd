// Byte dumps made once and shown by several lines. Private to events/text/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "events/text/line_text.hpp"
#include "frame/hex_chunk.hpp"
#include "frame/log.hpp"

namespace vnb {

// Appends the dump of `count` bytes to `text`; `separated` puts a colon in
// front, as between the dumps of bytes that follow each other.
template <class Text>
void appendHex(Text& text, const uint8_t* bytes, size_t count, bool separated) {
    if (count == 0) return;
    const size_t at = text.size();
    text.resize(at + 3 * count + 1);  // the spare character of writeHexChunk
    writeHexChunk(text.data() + at, bytes, count);
    if (!separated) std::memmove(text.data() + at, text.data() + at + 1, 3 * count - 1);
    text.resize(at + 3 * count - (separated ? 0 : 1));
}

// A byte dump made once and shown by every line that carries these bytes or
// a tail of them: a payload's dump is the tail of its message's, a value's the
// tail of its payload's. Room is kept in front of the dump and a '\0' after
// it, so that a line ending with a tail of it can be written around it.
class HexText {
public:
    HexText() {
        text_.resize(kFrontRoom + 1);
        text_[kFrontRoom] = '\0';
    }
    // May throw std::bad_alloc, for dumps longer than a line's own room.
    void append(const uint8_t* bytes, size_t count) {
        if (count == 0) return;
        const size_t at = text_.size() - 1;  // over the '\0'
        text_.resize(at + 3 * count + 1);    // the spare character of writeHexChunk, then the '\0'
        writeHexChunk(text_.data() + at, bytes, count);
        ended(count);
    }
    // Appends the dump of `count` bytes made before, ":AB" per byte.
    void appendMade(const char* made, size_t count) {
        const size_t at = text_.size() - 1;
        text_.resize(at + 3 * count + 1);
        std::memcpy(text_.data() + at, made, 3 * count);
        ended(count);
    }
    // The dump of the bytes from `offset` on; empty when there are none.
    std::string_view from(size_t offset) const {
        if (offset >= count_) return {text_.data() + text_.size() - 1, 0};  // never a null pointer, even for nothing
        return {text_.data() + dumpAt(offset), 3 * (count_ - offset) - 1};
    }
    std::string_view all() const { return from(0); }
    // The same, with the room in front of it, for a line written around it:
    // the dump of the bytes before `offset` is kept, the rest of the room is
    // free.
    TextInPlace inPlace(size_t offset) {
        if (offset >= count_) return {text_.data() + text_.size() - 1, 0, 0, 0};
        return {text_.data() + dumpAt(offset), 3 * (count_ - offset) - 1, dumpAt(offset), 3 * offset};
    }
    // The room in front of the dump of the bytes from `offset` on.
    static constexpr size_t roomBefore(size_t offset) { return dumpAt(offset); }

private:
    // Room for the block of the head of every line that ends with a whole
    // message's dump, or with the dump of a notification's payload.
    static constexpr size_t kFrontRoom = 176;

    static constexpr size_t dumpAt(size_t offset) { return kFrontRoom + 3 * offset + 1; }
    void ended(size_t count) {
        count_ += count;
        text_[text_.size() - 1] = '\0';
    }

    LineText text_;  // the room, ":AB" per byte, '\0'
    size_t count_ = 0;
};

}  // namespace vnb
