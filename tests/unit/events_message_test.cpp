// Event messages as onEvent builds them and the host reads them back.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "events/event_message.hpp"
#include "support/in_process_library.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests build payloads with PayloadWriter or pass raw bytes to onEvent, which puts an
// eight-byte header (type, then payload length) in front and queues the message. They then read it
// back through events() and errorEvents(). Both calls empty their queue, so a test or loop turn
// that reads both starts the next one with nothing left over.
class EventMessages : public host::InProcessLibrary {};

// Text travels with its terminating zero, and the zero counts towards the length: 60 characters
// give 61 bytes.
Bytes textBytes(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

TEST_F(EventMessages, PduSizeChangedLayoutByteByByte) {
    const std::string text(60, 'p');
    vnb::PayloadWriter payload;
    payload.u64(0x0000C47F510A3E21).u16(247).lengthPrefixedText(text);
    payload.push(vnb::PduSizeChanged);

    const auto got = events();
    ASSERT_EQ(got.size(), 1u);
    // The payload is 8 (address) + 2 (PDU size) + 4 (text length) + 61 (text) = 75 bytes, and the
    // header brings the message to 83.
    Bytes expected = {4,    0,    0,    0,    75,   0,    0, 0,  // type 4, payload 75
                      0x21, 0x3E, 0x0A, 0x51, 0x7F, 0xC4, 0, 0,  // address, little-endian
                      247,  0,                                   // PDU size
                      61,   0,    0,    0};                      // text length with its zero
    const Bytes t = textBytes(text);
    expected.insert(expected.end(), t.begin(), t.end());
    EXPECT_EQ(got[0].bytes.size(), 83u);
    EXPECT_EQ(got[0].bytes, expected);
    EXPECT_TRUE(errorEvents().empty());
}

TEST_F(EventMessages, LengthsOfTextAndValueEvents) {
    struct Case {
        int32_t type;
        Bytes payload;
        size_t total;
        bool error;
    };
    Bytes emptyValue(86, 0);  // address, two UUID fields, value length 0
    const Case cases[] = {
        {vnb::ExceptionCaught, textBytes(std::string(40, 'x')), 49, true},
        {vnb::UnknownExceptionCaught, textBytes("Unknown exception in x"), 31, true},
        {vnb::CharacteristicChanged, emptyValue, 94, false},
        {vnb::WatcherStoppedWithError, Bytes(8 + 33, 1), 49, true},
        {vnb::ConnectionLost, Bytes(20 + 5, 2), 33, true},
        {vnb::WatcherStopped, Bytes(8 + 33, 3), 49, false},
        {vnb::SessionStatusChanged, Bytes(20 + 5, 4), 33, false},
    };
    for (const auto& c : cases) {
        vnb::onEvent(c.type, {c.payload.data(), c.payload.size()});
        const auto got = c.error ? errorEvents() : events();
        const auto other = c.error ? events() : errorEvents();
        ASSERT_EQ(got.size(), 1u) << c.type;
        EXPECT_TRUE(other.empty()) << c.type;
        EXPECT_EQ(got[0].type, c.type);
        ASSERT_EQ(got[0].bytes.size(), c.total) << c.type;
        EXPECT_EQ(host::readU32(got[0].bytes, 4), c.payload.size());
        EXPECT_EQ(Bytes(got[0].bytes.begin() + 8, got[0].bytes.end()), c.payload);
    }
}

TEST_F(EventMessages, EveryEventIsDumpedTwiceAtLevelFour) {
    const Bytes payload = {0x01, 0xAB};
    vnb::onEvent(vnb::WatcherStopped, {payload.data(), payload.size()});
    EXPECT_EQ(
        host::LogCapture::linesWithTag("NATIVE:onEvent"),
        (std::vector<host::LogLine>{
            {4, "NATIVE:onEvent", "Got Event -> eventType: 2, of size 2 with 01:AB"},
            {4, "NATIVE:onEvent", "Wrote Event -> eventType: 2, dataLength: 10, data 02:00:00:00:02:00:00:00:01:AB"},
        }));
}

TEST_F(EventMessages, PayloadsTooLargeForTheLengthFieldsAreRefused) {
    const uint8_t byte = 0;
    for (uint64_t wide : {uint64_t{1} << 32, (uint64_t{1} << 32) - 8, uint64_t{0x7FFFFFFF} - 7}) {
        if (wide > SIZE_MAX) continue;  // not a length a 32-bit build can pass
        const auto length = static_cast<size_t>(wide);
        host::LogCapture::clear();
        vnb::onEvent(vnb::CharacteristicChanged, {&byte, length});  // never read: refused first
        EXPECT_TRUE(events().empty()) << length;
        const auto lines = host::LogCapture::lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_NE(lines[0].message.find(std::to_string(length)), std::string::npos) << lines[0].message;
    }
}

TEST_F(EventMessages, FullQueueHoldsTheProducerAndKeepsOrder) {
    for (uint32_t i = 0; i < 512; ++i) vnb::PayloadWriter().u32(i).push(vnb::WatcherStopped);
    // The 513th push needs its own thread: on this one it would wait for room that only the
    // getEvent call below makes.
    std::thread late([] { vnb::PayloadWriter().u32(512).push(vnb::WatcherStopped); });

    int32_t type = 0;
    uint8_t buffer[64];
    size_t length = 0;
    ASSERT_EQ(::getEvent(&type, sizeof buffer, buffer, &length), 1);
    // Joining first ensures event 512 is queued before the rest is drained, whether its push had
    // to wait or came after the pop.
    late.join();

    const auto rest = events();
    ASSERT_EQ(rest.size(), 512u);
    // getEvent already took event 0, so the remaining numbers start at 1; each sits at offset 8,
    // just behind the header.
    for (uint32_t i = 0; i < 512; ++i) EXPECT_EQ(host::readU32(rest[i].bytes, 8), i + 1);
}

}  // namespace
