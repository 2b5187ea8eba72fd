// The texts lines are built in: a dump made once whose tails read as the dumps
// of the tails, and the thread's batch text, kept between batches and never
// shared by a batch logged while another is being logged.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/text/hex_text.hpp"
#include "events/text/line_text.hpp"
#include "events/text/notification_text.hpp"
#include "frame_allocation_failure.hpp"

namespace vnb {
namespace {

TEST(SharedDump, EveryTailReadsAsTheDumpOfThoseBytesAlone) {
    std::vector<uint8_t> bytes(700);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t split : {size_t{0}, size_t{1}, size_t{8}, size_t{94}, size_t{700}}) {
        SCOPED_TRACE(split);
        HexText dump;  // appended in two parts, as a header and then its payload
        dump.append(bytes.data(), split);
        dump.append(bytes.data() + split, bytes.size() - split);
        for (size_t offset : {size_t{0}, size_t{1}, split, size_t{699}, size_t{700}, size_t{701}}) {
            const size_t from = offset < bytes.size() ? offset : bytes.size();
            EXPECT_EQ(dump.from(offset), toHexString(bytes.data() + from, bytes.size() - from)) << offset;
        }
        EXPECT_EQ(dump.all(), toHexString(bytes.data(), bytes.size()));
    }
}

TEST(SharedDump, DumpsAppendedToATextFollowItWithOrWithoutAColon) {
    const uint8_t first[] = {0x01, 0xAB};
    const uint8_t second[] = {0xFF};
    fmt::memory_buffer text;
    fmt::format_to(fmt::appender(text), "Wrote: ");
    appendHex(text, first, sizeof first, false);
    appendHex(text, second, 0, true);
    appendHex(text, second, sizeof second, true);
    EXPECT_EQ(fmt::to_string(text), "Wrote: 01:AB:FF");
}

std::vector<std::string> received;

constexpr std::string_view kTestTag = "NATIVE:test";

void VNB_CALL keep(uint8_t, const char* tag, const char* message) {
    if (tag == kTestTag) received.emplace_back(message);
}

// The batch lines alone, not the lines of each message.
void VNB_CALL keepBatch(uint8_t level, const char* tag, const char* message) {
    if (level == 3 && std::string_view(tag) == "NATIVE:getEventsAsByteBuffer") received.emplace_back(message);
}

TEST(BatchText, ABatchAsLongAsAnEarlierOneOfTheThreadAllocatesNothing) {
    setLogCallback(&keepBatch);
    // Longer than the text's own room, short enough for its line to be made
    // on the stack.
    const std::vector<uint8_t> message(600, 0x5A);
    for (int batch = 0; batch < 2; ++batch) {
        BatchLines lines;
        {
            // The second batch must not allocate: its text is the first one's.
            std::optional<testalloc::FailAllocations> failing;
            if (batch == 1) failing.emplace(1);
            lines.copied(message.data(), message.size());
        }
        lines.logBatch();
    }
    setLogCallback(nullptr);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1] == "Wrote: " + toHexString(message.data(), message.size()));
    received.clear();
}

TEST(BatchText, ABatchLoggedWhileAnotherIsInUseHasATextOfItsOwn) {
    setLogCallback(&keepBatch);
    const uint8_t outerBytes[] = {0x01, 0x02};
    const uint8_t nestedBytes[] = {0xFE};
    {
        BatchLines outer;
        outer.copied(outerBytes, sizeof outerBytes);
        {
            BatchLines nested;  // as a sink that logs through the library would
            nested.copied(nestedBytes, sizeof nestedBytes);
            nested.logBatch();
        }
        outer.logBatch();
    }
    setLogCallback(nullptr);
    EXPECT_EQ(received, (std::vector<std::string>{"Wrote: FE", "Wrote: 01:02"}));
    received.clear();
}

// A line written around a tail that stands in a buffer: the line reads as if
// made on its own, whatever the head's numbers, the room before the tail and
// the head the thread made of the line before, and the characters before the
// tail that are to be kept read as before once the line is logged.
TEST(LineAroundATail, ReadsAsMadeAloneAndKeepsWhatItIsTold) {
    constexpr size_t kAll = TextInPlace::kAll;
    struct Case {
        int32_t type;
        uint64_t size;
        size_t room;
        size_t kept;
    };
    const Case cases[] = {
        {1, 114, 200, kAll}, {1, 114, 200, kAll},  // the same numbers again: the head the thread made before
        {0, 0, 200, kAll},   {1, 114, 200, kAll},  // numbers of two lines before
        {-1, 9, 200, kAll},  {std::numeric_limits<int32_t>::min(), std::numeric_limits<uint64_t>::max(), 200, kAll},
        {10, 100, 0, kAll},   // no room: the line is made elsewhere
        {7, 12, 40, kAll},    // room for this head, not for the longest one
        {99, 999, 86, kAll},  // room for the longest head exactly
        {1, 114, 200, 0},     // nothing to keep
        {1, 114, 200, 1},     // the character in front of the tail alone
        {2, 114, 200, 24},    // a few
        {4, 114, 200, 33},    // one more than a few
        {3, 114, 200, 100},   // more than the head's block covers
    };
    setLogCallback(&keep);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.size << " room " << c.room << " kept " << c.kept);
        std::string buffer(c.room, '.');
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 26);
        buffer += "01:AB:FF";
        buffer.push_back('\0');
        const std::string before = buffer;
        const TextInPlace tail{buffer.data() + c.room, 8, c.room, c.kept};
        logCompiledBefore(4, "NATIVE:test", FMT_COMPILE("Got Event -> eventType: {}, of size {} with {}"), tail, c.type,
                          c.size);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], fmt::format("Got Event -> eventType: {}, of size {} with 01:AB:FF", c.type, c.size));
        const size_t kept = c.kept < c.room ? c.kept : c.room;
        EXPECT_EQ(buffer.substr(c.room - kept), before.substr(c.room - kept));
        received.clear();
    }
    setLogCallback(nullptr);
}

// A head with a text of fixed length among its fields, written in front of
// tails of different lengths and rooms.
TEST(LineAroundATail, AHeadMadeOnceServesEveryTail) {
    FixedText<5> name;
    std::memcpy(name.chars, "alpha", 5);
    LineHead<64> head;
    makeLineHead(head, FMT_COMPILE("From {}, length {}, data {}"), name, 12345u);
    EXPECT_EQ(std::string_view(head.begin(), head.length), "From alpha, length 12345, data ");
    setLogCallback(&keep);
    for (size_t room : {size_t{0}, size_t{63}, size_t{64}, size_t{100}}) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        std::string buffer(room, '-');
        buffer += "0A:0B";
        buffer.push_back('\0');
        const std::string before = buffer;
        logHeadBefore(3, "NATIVE:test", head, TextInPlace{buffer.data() + room, 5, room});
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], "From alpha, length 12345, data 0A:0B");
        EXPECT_EQ(buffer, before);
        received.clear();
    }
    setLogCallback(nullptr);
}

}  // namespace
}  // namespace vnb
