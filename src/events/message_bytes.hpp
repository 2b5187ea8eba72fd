// The owned bytes of one queued element. Up to kInlineMessageBytes are kept
// inside the element, so that the usual small message needs no heap block
// (one allocated on a producer's thread and freed on a consumer's); larger
// ones get a block of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vnb {

// With an 8-byte header and the block pointer, an element fills two cache
// lines (112 bytes inline in a 64-bit build, 116 in a 32-bit one).
inline constexpr size_t kInlineMessageBytes = 2 * 64 - 8 - sizeof(std::unique_ptr<uint8_t[]>);

class MessageBytes {
public:
    MessageBytes() noexcept {}
    // Room for `length` bytes, left unwritten; throws std::bad_alloc when a
    // block is needed and none can be had.
    explicit MessageBytes(size_t length) {
        if (length > kInlineMessageBytes) block_ = std::make_unique_for_overwrite<uint8_t[]>(length);
    }
    MessageBytes(const MessageBytes&) = delete;
    MessageBytes& operator=(const MessageBytes&) = delete;

    // Takes over the `length` bytes of `other`, which is left without any.
    void takeFrom(MessageBytes& other, size_t length) noexcept {
        block_ = std::move(other.block_);
        if (!block_ && length != 0) std::memcpy(inline_, other.inline_, length);
    }

    uint8_t* get() noexcept { return block_ ? block_.get() : inline_; }
    const uint8_t* get() const noexcept { return block_ ? block_.get() : inline_; }
    bool inBlock() const noexcept { return block_ != nullptr; }

private:
    std::unique_ptr<uint8_t[]> block_;
    uint8_t inline_[kInlineMessageBytes];
};

}  // namespace vnb
