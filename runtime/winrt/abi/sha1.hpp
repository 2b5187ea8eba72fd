// SHA-1, evaluated at compile time: the interface ids of parameterized
// interfaces are derived from it, and a wrong id must fail the build's own
// checks rather than a QueryInterface on a user's machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vwinrt::abi {

using sha1_digest = std::array<uint8_t, 20>;

namespace sha1_detail {

// Valid for n from 1 to 31 only: with n = 0 the right shift would be by 32, which is undefined for
// a 32-bit value.
constexpr uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Bytes enter through put, which runs compress whenever the block is full; finish pads and reads
// out h. Since finish feeds its padding through put as well, a state yields one digest and cannot
// be continued afterwards.
struct state {
    std::array<uint32_t, 5> h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::array<uint8_t, 64> block{};
    size_t used = 0;
    uint64_t total = 0;

    constexpr void compress() {
        std::array<uint32_t, 80> w{};
        // Words are read big endian whatever the host: bytes 61 62 63 80 become 0x61626380.
        for (size_t i = 0; i < 16; ++i)
            w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 | uint32_t{block[4 * i + 2]} << 8 |
                   uint32_t{block[4 * i + 3]};
        for (size_t i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (size_t i = 0; i < 80; ++i) {
            uint32_t f = 0, k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            // Computed before the variables shift down, as it needs the old a and e. The sums rely
            // on unsigned arithmetic wrapping at 32 bits.
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        // Lets put start the next block at index 0; without it the next byte would be written past
        // the end.
        used = 0;
    }

    constexpr void put(uint8_t byte) {
        block[used++] = byte;
        ++total;
        if (used == 64) compress();
    }

    constexpr sha1_digest finish() {
        // Taken before padding, because put counts the padding bytes in total too.
        const uint64_t bits = total * 8;
        // A 3-byte message gets 0x80 and 52 zeros to reach 56. A 60-byte one has no room for the
        // length, so 0x80 and 3 zeros fill its block, and 56 more zeros begin a second one.
        put(0x80);
        while (used != 56) put(0);
        // The length goes out high byte first, and its eighth byte fills the block, so the last
        // compress has run before h is read.
        for (int shift = 56; shift >= 0; shift -= 8) put(static_cast<uint8_t>(bits >> shift));
        sha1_digest out{};
        for (size_t i = 0; i < 5; ++i)
            for (size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
        return out;
    }
};

}  // namespace sha1_detail

// The digest of `prefix` followed by `text`.
constexpr sha1_digest sha1(std::string_view prefix, std::string_view text) {
    sha1_detail::state s;
    for (char c : prefix) s.put(static_cast<uint8_t>(c));
    for (char c : text) s.put(static_cast<uint8_t>(c));
    return s.finish();
}

}  // namespace vwinrt::abi
