// The byte order of everything the library hands the host: event messages and
// their payloads, notification payloads and advertisement records are
// little-endian, whatever the machine's own order.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vnb {

// Writes `value` into the sizeof(U) bytes at `out`, lowest byte first.
template <std::integral U>
constexpr void storeLittleEndian(uint8_t* out, U value) noexcept {
    const auto bits = static_cast<std::make_unsigned_t<U>>(value);
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        std::memcpy(out, &bits, sizeof bits);  // one store on the machines that keep this order
        return;
    }
    for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Reads the sizeof(U) bytes at `in`, lowest byte first.
template <std::integral U>
constexpr U loadLittleEndian(const uint8_t* in) noexcept {
    std::make_unsigned_t<U> bits = 0;
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        std::memcpy(&bits, in, sizeof bits);
        return static_cast<U>(bits);
    }
    for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<std::make_unsigned_t<U>>(uint64_t{in[i]} << (8 * i));
    return static_cast<U>(bits);
}

}  // namespace vnb
