// Byte dumps for log lines. Every event and every notified value is dumped,
// whatever the sink keeps, so this stays a table lookup per byte.
#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "frame/digit_pairs.hpp"
#include "frame/hex_chunk.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

// The two upper-case digits of every byte value.
constexpr std::array<char, 512> kByteDigits = digitPairs("0123456789ABCDEF");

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

// One 4-byte store per byte from a table of ":AB:" entries; the fourth
// character is overwritten by the next byte's colon (the caller's chunk
// holds one spare character).
void writeHexByTable(char* out, const uint8_t* bytes, size_t count) noexcept {
    for (size_t i = 0; i < count; ++i) std::memcpy(out + 3 * i, &kColonByteDigits[4 * size_t{bytes[i]}], 4);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VNB_HEX_SHUFFLE 1

// Sixteen bytes at a time with byte shuffles (SSSE3): the digits of all 32
// nibbles from one table lookup, then spread into ":AB" triples with the
// colons set in between. Every dump of every event goes through here.
__attribute__((target("ssse3"))) void writeHexByShuffle(char* out, const uint8_t* bytes, size_t count) noexcept {
    const __m128i digits =
        _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    // Output character k of 48 is a colon when k % 3 == 0, else digit
    // 2 * (k / 3) + (k % 3 - 1) of the 32; -1 (high bit set) makes a zero,
    // to which the colon is added.
    const __m128i firstFromLow = _mm_setr_epi8(-1, 0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1);
    const __m128i secondFromLow = _mm_setr_epi8(10, 11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i secondFromHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, 2, 3, -1, 4);
    const __m128i thirdFromHigh = _mm_setr_epi8(5, -1, 6, 7, -1, 8, 9, -1, 10, 11, -1, 12, 13, -1, 14, 15);
    const __m128i colons0 = _mm_setr_epi8(':', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0, ':');
    const __m128i colons1 = _mm_setr_epi8(0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0);
    const __m128i colons2 = _mm_setr_epi8(0, ':', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0, ':', 0, 0);
    // Blocks of sixteen, the last one ending with the last byte: where the
    // count is no multiple of sixteen it writes again, alike, the dump of
    // some bytes before it. At least sixteen bytes.
    const size_t lastBlock = count - 16;
    for (size_t done = 0;; done += 16) {
        if (done > lastBlock) done = lastBlock;
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
        const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(value, 4), lowNibbles));
        const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(value, lowNibbles));
        const __m128i first8 = _mm_unpacklo_epi8(high, low);  // the 16 digits of bytes 0 to 7
        const __m128i last8 = _mm_unpackhi_epi8(high, low);   // bytes 8 to 15
        char* at = out + 3 * done;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(_mm_shuffle_epi8(first8, firstFromLow), colons0));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(at + 16),
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first8, secondFromLow), _mm_shuffle_epi8(last8, secondFromHigh)),
                         colons1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32),
                         _mm_or_si128(_mm_shuffle_epi8(last8, thirdFromHigh), colons2));
        if (done == lastBlock) break;
    }
}

bool canShuffle() noexcept {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

}  // namespace

size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count) noexcept {
#ifdef VNB_HEX_SHUFFLE
    if (count >= 16 && canShuffle()) {
        writeHexByShuffle(out, bytes, count);
        return 3 * count;
    }
#endif
    writeHexByTable(out, bytes, count);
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
