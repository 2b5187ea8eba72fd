// Byte dumps for log lines. Every event and every notified value is dumped,
// whatever the sink keeps, so this stays a table lookup per byte.
#include <array>
#include <stdexcept>

#include "frame/log.hpp"

namespace vnb {
namespace {

// The two upper-case digits of every byte value.
constexpr std::array<char, 512> kByteDigits = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> table{};
    for (size_t value = 0; value < 256; ++value) {
        table[2 * value] = digits[value >> 4];
        table[2 * value + 1] = digits[value & 0xF];
    }
    return table;
}();

}  // namespace

size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count, bool first) noexcept {
    char* start = out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 || !first) *out++ = ':';
        const char* digits = &kByteDigits[2 * size_t{bytes[i]}];
        out[0] = digits[0];
        out[1] = digits[1];
        out += 2;
    }
    return static_cast<size_t>(out - start);
}

std::string toHexString(const uint8_t* bytes, size_t count) {
    if (count == 0) return {};
    if (count > std::string().max_size() / 3) throw std::length_error("byte dump too long");
    // "AB:" per byte without the last colon; the colons are already in place.
    std::string text(3 * count - 1, ':');
    char* out = text.data();
    for (size_t i = 0; i < count; ++i, out += 3) {
        const char* digits = &kByteDigits[2 * size_t{bytes[i]}];
        out[0] = digits[0];
        out[1] = digits[1];
    }
    return text;
}

}  // namespace vnb
