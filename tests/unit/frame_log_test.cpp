// The built-in sink's line format and the byte dumps.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "frame/log.hpp"
#include "support/host_library.hpp"

namespace {

// Checks the text that the default log callback writes to stderr and the text that toHexString
// returns. The sink tests start a new stderr capture for each message, call the callback directly
// and compare the whole captured text, so a missing newline or leftover characters fail as well.
// The dump test compares fixed examples first, then checks each byte value by its position in one
// long dump.
TEST(DefaultLogSink, WritesOneFormattedLinePerMessageAndDropsLevelFour) {
    struct Case {
        uint8_t level;
        std::string expected;
    };
    const Case cases[] = {
        {0, "Level: 0 --- NATIVE:tag --- a message\n"},
        {1, "Level: 1 --- NATIVE:tag --- a message\n"},
        {2, "Level: 2 --- NATIVE:tag --- a message\n"},
        {3, "Level: 3 --- NATIVE:tag --- a message\n"},
        {4, ""},
    };
    for (const auto& c : cases) {
        host::StderrCapture captured;
        vnb::defaultLogCallback(c.level, "NATIVE:tag", "a message");
        // The braces turn the level into an int, since a uint8_t would be streamed as a character.
        EXPECT_EQ(captured.text(), c.expected) << int{c.level};
    }
}

// Lines up to 2 KB are made on the stack, longer ones in the thread's own
// text; every one is written whole, a short one after a long one included.
TEST(DefaultLogSink, LongLinesAreWrittenWhole) {
    const std::string prefix = "Level: 0 --- NATIVE:x --- ";
    // The lengths step over the 2048 limit one by one, then fall from 5000 to 3000 and 40, so that
    // remains of a longer line would show.
    for (size_t lineLength : {size_t{2047}, size_t{2048}, size_t{2049}, size_t{5000}, size_t{3000}, size_t{40}}) {
        // The 1 is the newline: with the 26-character prefix, a line of 2048 takes 2021 letters.
        const std::string message(lineLength - prefix.size() - 1, 'm');
        host::StderrCapture captured;
        vnb::defaultLogCallback(0, "NATIVE:x", message.c_str());
        EXPECT_EQ(captured.text(), prefix + message + "\n") << lineLength;
    }
}

TEST(HexText, TwoUpperCaseDigitsPerByteJoinedByColons) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x01, 0xAB}, "01:AB"},
        {{0xFF, 0x0A, 0x10}, "FF:0A:10"},
        {{0x7F, 0x80, 0xC3, 0x9E}, "7F:80:C3:9E"},
    };
    for (const auto& c : cases) EXPECT_EQ(vnb::toHexString(c.bytes.data(), c.bytes.size()), c.text);

    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    const std::string text = vnb::toHexString(all.data(), all.size());
    // Three characters per byte, less the colon the last byte lacks: 767.
    ASSERT_EQ(text.size(), 256u * 3 - 1);
    for (size_t i = 0; i < all.size(); ++i) {
        // Byte i starts at 3 * i, so 255 stands at 765 as FF.
        EXPECT_EQ(text.substr(3 * i, 2), fmt::format("{:02X}", i));
        if (i + 1 < all.size()) {
            EXPECT_EQ(text[3 * i + 2], ':');
        }
    }
}

}  // namespace
