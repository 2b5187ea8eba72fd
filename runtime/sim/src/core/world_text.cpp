// The texts of the world JSON: hexadecimal values and UUIDs.
#include "core/world_text.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace sim {
namespace {

int hexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The limit of 16 digits is what fits in 64 bits at four bits each, so the shift can't lose any.
// "180D" grows as 0x1, 0x18, 0x180, 0x180D, giving 6157.
uint64_t hexValue(std::string_view digits, const std::string& text, const char* what) {
    if (digits.empty() || digits.size() > 16) throw std::invalid_argument("'" + text + "' is not " + what);
    uint64_t value = 0;
    for (char c : digits) {
        const int nibble = hexNibble(c);
        if (nibble < 0) throw std::invalid_argument("'" + text + "' is not " + what);
        value = (value << 4) | static_cast<uint64_t>(nibble);
    }
    return value;
}

// The prefix is dropped before the length is looked at, so "0x180D" counts as 4 digits. Short
// forms fill Data1 and take the remaining fields from the Bluetooth base UUID.
rt::guid parseWorldUuid(const std::string& text) {
    std::string_view t = text;
    if (t.starts_with("0x") || t.starts_with("0X")) t.remove_prefix(2);
    rt::guid g{};
    if (t.size() == 4 || t.size() == 8) {
        g.Data1 = static_cast<uint32_t>(hexValue(t, text, "a UUID"));
        g.Data2 = 0x0000;
        g.Data3 = 0x1000;
        const uint8_t base[8] = {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
        std::copy(std::begin(base), std::end(base), g.Data4);
        return g;
    }
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        throw std::invalid_argument("'" + text + "' is not a UUID");
    g.Data1 = static_cast<uint32_t>(hexValue(t.substr(0, 8), text, "a UUID"));
    g.Data2 = static_cast<uint16_t>(hexValue(t.substr(9, 4), text, "a UUID"));
    g.Data3 = static_cast<uint16_t>(hexValue(t.substr(14, 4), text, "a UUID"));
    // The last two groups joined without their dash make 16 digits, two for each byte of Data4:
    // "8000" and "00805f9b34fb" give 0x80, 0x00, 0x00, 0x80, 0x5f and so on. A dash in a wrong
    // place fails in hexValue.
    std::string rest = std::string(t.substr(19, 4)) + std::string(t.substr(24, 12));
    for (size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(hexValue(std::string_view(rest).substr(i * 2, 2), text, "a UUID"));
    return g;
}

}  // namespace sim
