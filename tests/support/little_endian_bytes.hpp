// Expected byte layouts written out by hand: the one little-endian encoder of
// the tests, independent of the library's own writer. Readers are in
// host_library.hpp (readU16 ... readU64).
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Appends the `width` lowest bytes of `value`, lowest first.
inline void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> littleEndianBytes(uint64_t value, int width) {
    std::vector<uint8_t> out;
    appendLittleEndian(out, value, width);
    return out;
}

}  // namespace host
