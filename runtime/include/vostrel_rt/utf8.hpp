// The runtime's UTF-16 texts (hstring) as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// An unpaired surrogate becomes U+FFFD.
inline std::string toUtf8(std::u16string_view text) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto isHigh = [](char32_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    const auto isLow = [](char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    std::string out;
    // A lower bound: each UTF-16 unit yields at least one byte, and up to three, so non-ASCII text
    // may still reallocate.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The length test comes before text[i + 1] is read; a high surrogate at the very end falls
        // through to the replacement.
        if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (isHigh(c) || isLow(c)) {
            // Replaces just this unit; the next is examined on its own, so D800 0041 becomes
            // U+FFFD followed by "A".
            c = kReplacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace rt
