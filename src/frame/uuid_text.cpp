// UUID text: written as 36 lower-case characters in groups 8-4-4-4-12;
// accepted in any case, bare, in braces or in parentheses.
#include "frame/uuid_text.hpp"

#include <array>
#include <cstring>
#include <stdexcept>

#include "frame/digit_pairs.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr size_t kUuidTextLength = 36;
// The two lower-case digits of every byte value: every notification writes
// two UUID texts, a pair of digits per lookup.
constexpr std::array<char, 512> kLowerPairs = digitPairs("0123456789abcdef");

// `digits` (even) lower-case digits of `value`, most significant first.
char* putHex(char* out, uint64_t value, int digits) noexcept {
    for (int i = digits / 2 - 1; i >= 0; --i, out += 2)
        std::memcpy(out, &kLowerPairs[2 * ((value >> (8 * i)) & 0xFF)], 2);
    return out;
}

// The 36 characters, without the terminator.
void formatCanonical(char* out, const rt::guid& guid) noexcept {
    out = putHex(out, guid.Data1, 8);
    *out++ = '-';
    out = putHex(out, guid.Data2, 4);
    *out++ = '-';
    out = putHex(out, guid.Data3, 4);
    *out++ = '-';
    out = putHex(out, guid.Data4[0], 2);
    out = putHex(out, guid.Data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i) out = putHex(out, guid.Data4[i], 2);
}

[[noreturn]] void notAGuid() { throw std::invalid_argument("value is not a valid GUID string"); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("Character is not a hexadecimal digit");
}

// The value of `pairs` hexadecimal pairs from `text`, most significant first.
uint64_t hexPairs(const char* text, int pairs) {
    uint64_t value = 0;
    for (int i = 0; i < pairs; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        value = value << 8 | static_cast<uint64_t>(high << 4 | low);
    }
    return value;
}

// The text's length when it ends within kLongestUuidText characters, else
// kLongestUuidText + 1; never reads further than that.
size_t boundedLength(const char* text) noexcept {
    size_t length = 0;
    while (length <= kLongestUuidText && text[length] != '\0') ++length;
    return length;
}

}  // namespace

const char* uuidTextForLog(const char* text) noexcept {
    if (!text) return "(null)";
    return boundedLength(text) <= kLongestUuidText ? text : "(longer than any UUID text)";
}

void writeUuidText(char* destination, uint32_t destinationSize, const rt::guid& guid) {
    if (destinationSize < kUuidTextFieldSize) throw std::runtime_error("Buffer size is too small to hold UUID string");
    formatCanonical(destination, guid);
    destination[kUuidTextLength] = '\0';
}

std::string uuidToString(const rt::guid& guid) {
    char text[kUuidTextLength];
    formatCanonical(text, guid);
    return std::string(text, kUuidTextLength);
}

rt::guid parseUuidText(const char* text) {
    if (!text) notAGuid();
    const size_t length = boundedLength(text);
    const char* digits = text;
    if (length == kUuidTextLength + 2) {
        const char closing = text[0] == '{' ? '}' : text[0] == '(' ? ')' : '\0';
        if (closing == '\0' || text[length - 1] != closing) notAGuid();
        digits = text + 1;
    } else if (length != kUuidTextLength) {
        notAGuid();
    }
    for (size_t hyphen : {size_t{8}, size_t{13}, size_t{18}, size_t{23}})
        if (digits[hyphen] != '-') notAGuid();

    rt::guid guid;
    guid.Data1 = static_cast<uint32_t>(hexPairs(digits, 4));
    guid.Data2 = static_cast<uint16_t>(hexPairs(digits + 9, 2));
    guid.Data3 = static_cast<uint16_t>(hexPairs(digits + 14, 2));
    guid.Data4[0] = static_cast<uint8_t>(hexPairs(digits + 19, 1));
    guid.Data4[1] = static_cast<uint8_t>(hexPairs(digits + 21, 1));
    for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<uint8_t>(hexPairs(digits + 24 + 2 * i, 1));
    return guid;
}

std::optional<rt::guid> convertHostUuidText(const char* text, const char* tag) {
    try {
        return parseUuidText(text);
    } catch (...) {
        logf(0, tag, "Error (Exception) occurred during conversion of UUID {} to GUID", uuidTextForLog(text));
        return std::nullopt;
    }
}

}  // namespace vnb
