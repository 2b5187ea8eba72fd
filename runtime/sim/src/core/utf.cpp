/*
 * Converts UTF-8 bytes to UTF-16 text. Both public functions walk the input by index:
 * decodeSequence reads one code point and its length, and appendUtf16 writes it as one or two
 * units. They part ways only where the bytes do not decode: one throws, the other writes U+FFFD
 * and goes on.
 */
#include "core/utf.hpp"

#include <stdexcept>

namespace sim {
namespace {

// One UTF-8 sequence at `at`: its code point and length, or false when the
// bytes there are not a sequence.
bool decodeSequence(std::string_view text, size_t at, char32_t& c, size_t& length) {
    auto b = static_cast<unsigned char>(text[at]);
    size_t extra;
    if (b < 0x80) {
        c = b;
        extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        extra = 3;
    } else
        return false;
    for (size_t k = 1; k <= extra; ++k) {
        if (at + k >= text.size()) return false;
        auto cb = static_cast<unsigned char>(text[at + k]);
        if ((cb & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        c = (c << 6) | (cb & 0x3F);
    }
    length = extra + 1;
    return true;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        size_t length;
        if (!decodeSequence(text, i, c, length)) throw std::invalid_argument("invalid UTF-8 text");
        appendUtf16(out, c);
        i += length;
    }
    return out;
}

std::u16string utf8ToUtf16Replacing(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        size_t length;
        if (decodeSequence(text, i, c, length)) {
            appendUtf16(out, c);
            i += length;
        } else {
            out.push_back(u'\uFFFD');
            // Steps a single byte, so a good character after a broken sequence survives: E2 82 41
            // gives two U+FFFD, then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace sim
