// Byte dumps a chunk at a time, ":AB" per byte: the primitive under every
// dump of the library's lines (toHexString is the owned-string form).
#pragma once

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace vnb {

// A byte dump as a format argument: written straight into the line being
// formatted, without a string of its own.
struct HexDump {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// Writes ":AB" for each of `count` bytes to `out`, which holds 3 * count + 1
// characters; returns 3 * count.
inline constexpr size_t kHexChunkBytes = 128;
size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count) noexcept;

}  // namespace vnb

template <>
struct fmt::formatter<vnb::HexDump> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <class Context>
    auto format(const vnb::HexDump& dump, Context& context) const {
        // Chunks of text appended whole: the string formatter copies a block
        // into the line's buffer at once, not character by character.
        fmt::formatter<fmt::string_view> text;
        char chunk[3 * vnb::kHexChunkBytes + 1];
        for (size_t at = 0; at < dump.count; at += vnb::kHexChunkBytes) {
            const size_t n = dump.count - at < vnb::kHexChunkBytes ? dump.count - at : vnb::kHexChunkBytes;
            const size_t length = vnb::writeHexChunk(chunk, dump.bytes + at, n);
            const size_t skip = at == 0 ? 1 : 0;  // no colon before the first byte
            context.advance_to(text.format(fmt::string_view(chunk + skip, length - skip), context));
        }
        return context.out();
    }
};
