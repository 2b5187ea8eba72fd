// Byte values as two digits each, a pair per table lookup: the byte dumps of
// every event and the UUID texts of every notification are written this way.
#pragma once

#include <array>
#include <cstddef>

namespace vnb {

// The two digits of every byte value, taken from the sixteen `digits`.
constexpr std::array<char, 512> digitPairs(const char (&digits)[17]) {
    std::array<char, 512> table{};
    for (size_t value = 0; value < 256; ++value) {
        table[2 * value] = digits[value >> 4];
        table[2 * value + 1] = digits[value & 0xF];
    }
    return table;
}

}  // namespace vnb
