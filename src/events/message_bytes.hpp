// The owned bytes of one queued element. Up to InlineBytes are kept inside
// the element, so that the usual small message needs no heap block (one
// allocated on a producer's thread and freed on a consumer's); larger ones
// get a block of their own. The bytes do not know their length: the element
// that holds them does, and passes it to every call. Each queue's element
// picks the inline room that fills its slot's cache lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace vnb {

template <size_t InlineBytes>
class MessageBytes {
    static_assert(InlineBytes >= sizeof(uint8_t*), "the inline room also holds a block's address");

public:
    static constexpr size_t kInlineBytes = InlineBytes;

    MessageBytes() noexcept {}
    // Room for `length` bytes, left unwritten; throws std::bad_alloc when a
    // block is needed and none can be had.
    explicit MessageBytes(size_t length) {
        if (inBlock(length)) block_ = new uint8_t[length];
    }
    MessageBytes(const MessageBytes&) = delete;
    MessageBytes& operator=(const MessageBytes&) = delete;
    ~MessageBytes() = default;  // the holder frees a block with free(length)

    // Takes over the `length` bytes of `other`; `other` then holds none, and
    // whatever this held (of `oldLength` bytes) is freed first.
    void takeFrom(MessageBytes& other, size_t length, size_t oldLength) noexcept {
        free(oldLength);
        // The whole inline room, whatever the length: a copy of fixed size
        // is a few vector moves, one of the length a call into the library.
        if (inBlock(length))
            block_ = other.block_;
        else if (length != 0)
            std::memcpy(inline_, other.inline_, InlineBytes);
    }
    void free(size_t length) noexcept {
        if (inBlock(length)) delete[] block_;
    }

    uint8_t* get(size_t length) noexcept { return inBlock(length) ? block_ : inline_; }
    const uint8_t* get(size_t length) const noexcept { return inBlock(length) ? block_ : inline_; }
    static bool inBlock(size_t length) noexcept { return length > InlineBytes; }

private:
    union {
        uint8_t* block_;
        uint8_t inline_[InlineBytes];
    };
};

}  // namespace vnb
