// A GUID from the 16 bytes of its text form, most significant first
// ("00001800-..." is 0x00, 0x00, 0x18, 0x00, ...), as a backend reads one off
// the air (byte-reversed) or out of a platform's UUID text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vostrel_rt/base.hpp"

namespace rt {

inline guid guidFromTextOrderBytes(const uint8_t (&b)[16]) noexcept {
    guid g;
    g.Data1 = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    for (size_t i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

}  // namespace rt
