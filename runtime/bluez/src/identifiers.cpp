/*
 * Converts between the written forms of addresses and UUIDs and the numbers or bytes used
 * elsewhere. Both parsers check the exact length first and then walk fixed positions in pairs of
 * hex digits, so a text either fits its whole layout or gives nullopt. The formatters go the other
 * way and cannot fail.
 */
#include "identifiers.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <vostrel_rt/guid_bytes.hpp>

namespace vbz {
namespace {

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The 16 bytes of the UUID in the order they are written.
std::optional<std::array<uint8_t, 16>> uuidBytes(std::string_view text) {
    // The length check is what keeps text[i + 1] in range. The groups have 8, 4, 4, 4 and 12
    // digits, all even, so a pair never straddles a dash and exactly 16 bytes are written.
    if (text.size() != 36) return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const auto high = hexDigit(text[i]);
        const auto low = hexDigit(text[i + 1]);
        if (!high || !low) return std::nullopt;
        bytes[out++] = static_cast<uint8_t>(*high << 4 | *low);
        i += 2;
    }
    return bytes;
}

// Bytes 4 to 15 of the Bluetooth base UUID in written order; the first four bytes are the part
// that varies.
constexpr std::array<uint8_t, 12> kBaseTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};

}  // namespace

std::optional<uint64_t> parseAddress(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    uint64_t value = 0;
    // Each step covers two digits and a separator; the last pair, at 15, has none.
    // "00:00:00:00:01:0A" gives 0x010A, and lower-case digits are accepted too.
    for (size_t i = 0; i < text.size(); i += 3) {
        const auto high = hexDigit(text[i]);
        const auto low = hexDigit(text[i + 1]);
        if (!high || !low || (i + 2 < text.size() && text[i + 2] != ':')) return std::nullopt;
        value = value << 8 | (*high << 4 | *low);
    }
    return value;
}

std::string formatAddress(uint64_t address) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Starts at the highest of six bytes, so bits above the 48th are ignored and leading zeros are
    // kept.
    for (int shift = 40; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned>((address >> shift) & 0xFF);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
        if (shift > 0) text += ':';
    }
    return text;
}

std::optional<rt::guid> parseUuid(std::string_view text) {
    const auto bytes = uuidBytes(text);
    if (!bytes) return std::nullopt;
    uint8_t b[16];
    std::copy(bytes->begin(), bytes->end(), b);
    return rt::guidFromTextOrderBytes(b);
}

std::string shortestUuidBytes(const rt::guid& uuid) {
    std::array<uint8_t, 12> tail{};
    tail[0] = static_cast<uint8_t>(uuid.Data2 >> 8);
    tail[1] = static_cast<uint8_t>(uuid.Data2);
    tail[2] = static_cast<uint8_t>(uuid.Data3 >> 8);
    tail[3] = static_cast<uint8_t>(uuid.Data3);
    for (size_t i = 0; i < 8; ++i) tail[4 + i] = uuid.Data4[i];
    std::string out;
    // Appends the lowest byte first: 0x180F in two bytes becomes 0F 18.
    const auto push = [&out](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    if (tail == kBaseTail) {
        // Only Data1 is left to tell apart here: up to 0xFFFF it fits the 2-byte form, and
        // 0x12345678 needs 4 bytes, 78 56 34 12.
        push(uuid.Data1, uuid.Data1 <= 0xFFFF ? 2 : 4);
        return out;
    }
    // Full form: the written bytes reversed.
    for (size_t i = tail.size(); i-- > 0;) out += static_cast<char>(tail[i]);
    // Data1 is written first in the text, so it comes last in the reversed form.
    push(uuid.Data1, 4);
    return out;
}

}  // namespace vbz
