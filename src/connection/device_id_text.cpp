/*
 * Converts UTF-16 device ids to UTF-8 in one pass: surrogate pairs are joined into one code point,
 * lone surrogates are replaced, and each resulting code point is then encoded as one to four
 * bytes.
 */
#include "connection/device_id_text.hpp"

namespace vnb {
namespace {

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
    auto put = [&](uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string deviceIdText(const rt::hstring& deviceId) {
    std::string out;
    out.reserve(deviceId.size());
    for (size_t i = 0; i < deviceId.size(); ++i) {
        char32_t c = deviceId[i];
        // The bounds check comes before the look at the next unit, so a high surrogate at the very
        // end counts as unpaired.
        if (isHighSurrogate(c) && i + 1 < deviceId.size() && isLowSurrogate(deviceId[i + 1])) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, encoded as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{deviceId[i + 1]} - 0xDC00);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace vnb
