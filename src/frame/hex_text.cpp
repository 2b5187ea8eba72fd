// Byte dumps for log lines. Every event and every notified value is dumped,
// whatever the sink keeps, so this stays a table lookup per byte.
#include <array>
#include <cstring>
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

// ":AB:" for every byte value AB.
constexpr std::array<char, 1024> kColonByteDigits = [] {
    std::array<char, 1024> table{};
    for (size_t value = 0; value < 256; ++value) {
        table[4 * value] = ':';
        table[4 * value + 1] = kByteDigits[2 * value];
        table[4 * value + 2] = kByteDigits[2 * value + 1];
        table[4 * value + 3] = ':';
    }
    return table;
}();

}  // namespace

size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count) noexcept {
    // One 4-byte store per byte from a table of ":AB:" entries; the fourth
    // character is overwritten by the next byte's colon (the caller's chunk
    // holds one spare character).
    for (size_t i = 0; i < count; ++i) std::memcpy(out + 3 * i, &kColonByteDigits[4 * size_t{bytes[i]}], 4);
    return 3 * count;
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
