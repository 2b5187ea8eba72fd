// The four retrieval exports as a host calls them, with events produced by
// onEvent.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "events/event_message.hpp"
#include "frame_allocation_failure.hpp"
#include "support/in_process_library.hpp"
#include "support/little_endian_bytes.hpp"
#include "support/notification_layout.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

class EventRetrieval : public host::InProcessLibrary {};

// An event whose payload is `size` bytes, each the payload's first byte `mark`.
void pushEvent(int32_t type, size_t size, uint8_t mark) {
    const Bytes payload(size, mark);
    vnb::onEvent(type, {payload.data(), payload.size()});
}

Bytes messageBytes(int32_t type, size_t size, uint8_t mark) {
    Bytes m;
    host::appendLittleEndian(m, static_cast<uint32_t>(type), 4);
    host::appendLittleEndian(m, size, 4);
    m.insert(m.end(), size, mark);
    return m;
}

struct BatchResult {
    int32_t result;
    size_t written;
    int32_t count;
    Bytes bytes;
};

BatchResult batch(decltype(&::getEventsAsByteBuffer) call, size_t bufferSize) {
    Bytes buffer(bufferSize, 0xEE);
    BatchResult r{};
    r.written = 12345;
    r.count = 777;
    r.result = call(bufferSize, buffer.data(), &r.written, &r.count);
    r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(r.written, bufferSize)));
    return r;
}

TEST_F(EventRetrieval, BatchDeliversMessagesBackToBackThenReportsNothing) {
    pushEvent(1, 9, 0xA1);
    pushEvent(2, 21, 0xA2);
    pushEvent(3, 14, 0xA3);
    const auto first = batch(&::getEventsAsByteBuffer, 1000);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.written, 68u);
    EXPECT_EQ(first.count, 3);
    Bytes expected = messageBytes(1, 9, 0xA1);
    for (const auto& m : {messageBytes(2, 21, 0xA2), messageBytes(3, 14, 0xA3)})
        expected.insert(expected.end(), m.begin(), m.end());
    EXPECT_EQ(first.bytes, expected);

    const auto second = batch(&::getEventsAsByteBuffer, 1000);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.written, 0u);
    EXPECT_EQ(second.count, 0);
}

TEST_F(EventRetrieval, BatchLogsEachCopyAndTheWholeBatch) {
    pushEvent(1, 1, 0x7F);
    pushEvent(1, 2, 0x01);
    host::LogCapture::clear();
    batch(&::getEventsAsByteBuffer, 100);
    EXPECT_EQ(
        host::LogCapture::linesWithTag("NATIVE:getEventsAsByteBuffer"),
        (std::vector<host::LogLine>{
            {4, "NATIVE:getEventsAsByteBuffer", "Copy event -> dataLength: 9, data 01:00:00:00:01:00:00:00:7F"},
            {4, "NATIVE:getEventsAsByteBuffer", "Copy event -> dataLength: 10, data 01:00:00:00:02:00:00:00:01:01"},
            {3, "NATIVE:getEventsAsByteBuffer", "Wrote: 01:00:00:00:01:00:00:00:7F:01:00:00:00:02:00:00:00:01:01"},
        }));

    pushEvent(-1, 3, 0x02);
    host::LogCapture::clear();
    EXPECT_EQ(batch(&::getErrorEventsAsByteBuffer, 100).count, 1);
    EXPECT_TRUE(host::LogCapture::lines().empty());
}

// The dump of the bytes a message shares with the one copied before it is
// taken from that one's dump: each sequence is drained by one batch call, and
// every Copy line and the Wrote line must read as dumped afresh. The messages
// of one case share 0 to 25 leading bytes (header included), on either side
// of each eight-byte step, all of them, or as much as the shorter has. The
// buffer has no room beyond the messages unless a case gives some.
TEST_F(EventRetrieval, BatchLinesOfMessagesThatBeginAlikeReadAsDumpedAfresh) {
    struct Payload {
        int32_t type;
        Bytes bytes;
    };
    struct Case {
        std::string what;
        std::vector<Payload> payloads;
        size_t room = 0;
    };
    Bytes base(47);  // a message of 55 bytes: seven after its last eight-byte step
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes head(base.begin(), base.begin() + 20);
    Bytes longer = base;
    longer.resize(276, 0x6C);  // its length's first byte is that of `head`'s, 0x14
    // `base` with every byte from `at` on changed: the payloads share `at` bytes.
    const auto differingFrom = [&base](size_t at) {
        Bytes p = base;
        for (size_t i = at; i < p.size(); ++i) p[i] ^= 0x80;
        return p;
    };
    std::vector<Case> cases = {
        {"types differ in their first byte", {{1, base}, {2, base}}},
        {"types differ in their second byte", {{1, base}, {0x101, base}}},
        {"types differ in their last byte", {{1, base}, {0x01000001, base}}},
        {"a payload that is the head of the one before", {{1, base}, {1, head}}},
        {"a payload whose head is the one before", {{1, head}, {1, base}}},
        {"lengths differ in their second byte only", {{1, head}, {1, longer}, {1, head}}},
        {"identical", {{1, base}, {1, base}, {1, base}}},
        // What follows each of the two in the buffer reads alike (the second's
        // type, then the untouched room: 0xEE both), so a comparison that went
        // on past their end would count it.
        {"identical, followed by bytes alike", {{0xEE, base}, {0xEE, base}}, 16},
        {"identical headers alone", {{1, {}}, {1, {}}}},
        {"back to the one before the one before", {{1, base}, {1, differingFrom(9)}, {1, base}}},
        {"again the one before", {{1, base}, {1, differingFrom(9)}, {1, differingFrom(9)}}},
    };
    for (size_t at : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u})
        cases.push_back({fmt::format("payloads sharing {} bytes", at), {{1, base}, {1, differingFrom(at)}}});

    constexpr const char* kTag = "NATIVE:getEventsAsByteBuffer";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<host::LogLine> expected;
        Bytes all;
        for (const auto& p : c.payloads) {
            vnb::onEvent(p.type, {p.bytes.data(), p.bytes.size()});
            const Bytes m = host::eventMessage(static_cast<uint32_t>(p.type), p.bytes);
            expected.push_back(
                {4, kTag, fmt::format("Copy event -> dataLength: {}, data {}", m.size(), host::hexDump(m))});
            all.insert(all.end(), m.begin(), m.end());
        }
        expected.push_back({3, kTag, "Wrote: " + host::hexDump(all)});
        host::LogCapture::clear();
        const auto r = batch(&::getEventsAsByteBuffer, all.size() + c.room);
        EXPECT_EQ(r.count, static_cast<int32_t>(c.payloads.size()));
        EXPECT_EQ(r.bytes, all);
        EXPECT_EQ(host::LogCapture::linesWithTag(kTag), expected);
    }
}

TEST_F(EventRetrieval, ABatchTakesAtMost511AndWaitingProducersFollow) {
    for (uint8_t i = 0; i < 2; ++i) {
        const int32_t type = i == 0 ? 1 : -1;
        const auto call = i == 0 ? &::getEventsAsByteBuffer : &::getErrorEventsAsByteBuffer;
        for (int n = 0; n < 512; ++n) pushEvent(type, 4, 0);
        std::vector<std::thread> waiting;
        for (int n = 0; n < 88; ++n) waiting.emplace_back([type] { pushEvent(type, 4, 1); });

        const auto first = batch(call, 1 << 16);
        EXPECT_EQ(first.count, 511);
        EXPECT_EQ(first.written, 511u * 12);
        for (auto& t : waiting) t.join();
        const auto second = batch(call, 1 << 16);
        EXPECT_EQ(second.count, 89);
        EXPECT_EQ(batch(call, 1 << 16).count, 0);
    }
}

TEST_F(EventRetrieval, SingleEventDeliversTypeLengthAndBytes) {
    pushEvent(4, 5, 0x44);
    int32_t type = 0;
    size_t length = ~size_t{0};  // every byte of the output is written
    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(::getEvent(&type, sizeof buffer, buffer, &length), 1);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(length, 13u);
    EXPECT_EQ(Bytes(buffer, buffer + 13), messageBytes(4, 5, 0x44));
    EXPECT_EQ(buffer[13], 0xEE);
}

TEST_F(EventRetrieval, EmptyQueuesLeaveEveryOutputAlone) {
    for (auto call : {&::getEvent, &::getErrorEvent}) {
        int32_t type = 42;
        size_t length = 4242;
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(call(&type, sizeof buffer, buffer, &length), 0);
        EXPECT_EQ(type, 42);
        EXPECT_EQ(length, 4242u);
        EXPECT_EQ(Bytes(buffer, buffer + 16), Bytes(16, 0xEE));
    }
}

TEST_F(EventRetrieval, ErrorEventReturnsZeroAndTellsByItsOutputs) {
    const char text[] = "Unknown exception in readCharacteristic";
    vnb::onEvent(vnb::UnknownExceptionCaught, {reinterpret_cast<const uint8_t*>(text), sizeof text});
    int32_t type = 0;
    size_t length = 0;
    uint8_t buffer[128] = {};
    EXPECT_EQ(::getErrorEvent(&type, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(type, -2);
    EXPECT_EQ(length, std::strlen(text) + 9);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 8), text);
}

TEST_F(EventRetrieval, SingleEventWithTooSmallBufferZeroesItAndDiscardsTheMessage) {
    pushEvent(3, 12, 0x33);
    int32_t type = 0;
    size_t length = 0;
    uint8_t buffer[24];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(::getEvent(&type, 19, buffer, &length), 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(Bytes(buffer, buffer + 19), Bytes(19, 0));
    EXPECT_EQ(buffer[19], 0xEE);  // nothing beyond the size given
    EXPECT_EQ(::getEvent(&type, sizeof buffer, buffer, &length), 0);
}

TEST_F(EventRetrieval, NullOutputsTakeNothing) {
    pushEvent(1, 1, 0);
    int32_t type = 0, count = 0;
    size_t length = 0, written = 0;
    uint8_t buffer[32];
    EXPECT_EQ(::getEvent(nullptr, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(::getEvent(&type, sizeof buffer, buffer, nullptr), 0);
    EXPECT_EQ(::getEvent(&type, sizeof buffer, nullptr, &length), 0);
    EXPECT_EQ(::getEventsAsByteBuffer(sizeof buffer, buffer, nullptr, &count), 0);
    EXPECT_EQ(::getEventsAsByteBuffer(sizeof buffer, buffer, &written, nullptr), 0);
    EXPECT_EQ(events().size(), 1u);
}

// A batch call with no buffer to fill (none, or one of size 0) takes nothing:
// no message is dropped, no line logged, and the outputs say 0 and 0.
TEST_F(EventRetrieval, BatchWithoutABufferToFillTakesNothing) {
    struct Case {
        size_t bufferSize;
        bool withBuffer;
    };
    for (bool error : {false, true}) {
        const auto call = error ? &::getErrorEventsAsByteBuffer : &::getEventsAsByteBuffer;
        pushEvent(error ? -1 : 1, 4, 0x5A);
        for (const Case c : {Case{0, true}, Case{0, false}, Case{64, false}}) {
            uint8_t buffer[64];
            size_t written = 5;
            int32_t count = 5;
            host::LogCapture::clear();
            EXPECT_EQ(call(c.bufferSize, c.withBuffer ? buffer : nullptr, &written, &count), 0);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(count, 0);
            EXPECT_TRUE(host::LogCapture::lines().empty()) << c.bufferSize << " " << c.withBuffer;
        }
        EXPECT_EQ((error ? errorEvents() : events()).size(), 1u) << "the message is still queued";
    }
}

// A message that does not fit the space left ends the batch and is the first
// thing the next retrieval from that queue delivers.
TEST_F(EventRetrieval, MessageThatDoesNotFitStaysQueuedForTheNextCall) {
    pushEvent(1, 9, 0xB1);   // 17 bytes
    pushEvent(1, 21, 0xB2);  // 29
    pushEvent(1, 14, 0xB3);  // 22
    const auto first = batch(&::getEventsAsByteBuffer, 50);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(first.written, 46u);
    pushEvent(1, 1, 0xB4);  // newer than the one left at the front

    const auto second = batch(&::getEventsAsByteBuffer, 50);
    EXPECT_EQ(second.count, 2);
    Bytes expected = messageBytes(1, 14, 0xB3);
    const Bytes newer = messageBytes(1, 1, 0xB4);
    expected.insert(expected.end(), newer.begin(), newer.end());
    EXPECT_EQ(second.bytes, expected);
}

TEST_F(EventRetrieval, MessageLeftAtTheFrontComesFirstForTheSingleExportToo) {
    for (bool error : {false, true}) {
        const int32_t type = error ? -1 : 2;
        pushEvent(type, 30, 0xC1);
        pushEvent(type, 30, 0xC2);
        pushEvent(type, 30, 0xC3);
        EXPECT_EQ(batch(error ? &::getErrorEventsAsByteBuffer : &::getEventsAsByteBuffer, 40).count, 1);

        int32_t got = 0;
        size_t length = 0;
        uint8_t buffer[64] = {};
        (error ? ::getErrorEvent : ::getEvent)(&got, sizeof buffer, buffer, &length);
        EXPECT_EQ(length, 38u);
        EXPECT_EQ(buffer[8], 0xC2) << error;
        (error ? ::getErrorEvent : ::getEvent)(&got, sizeof buffer, buffer, &length);
        EXPECT_EQ(buffer[8], 0xC3) << error;
    }
}

TEST_F(EventRetrieval, MessageLargerThanTheWholeBufferIsDroppedWithALineAndTheBatchGoesOn) {
    pushEvent(1, 9, 0xD1);   // 17
    pushEvent(1, 21, 0xD2);  // 29: larger than the whole buffer
    pushEvent(1, 9, 0xD3);   // 17
    const auto first = batch(&::getEventsAsByteBuffer, 20);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.bytes, messageBytes(1, 9, 0xD1));

    host::LogCapture::clear();
    const auto second = batch(&::getEventsAsByteBuffer, 20);  // meets the 29 bytes first
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.written, 17u);
    EXPECT_EQ(second.bytes, messageBytes(1, 9, 0xD3));
    size_t dropLines = 0;
    for (const auto& line : host::LogCapture::lines())
        if (line.level == 1 && line.message.find("29") != std::string::npos) ++dropLines;
    EXPECT_EQ(dropLines, 1u);

    pushEvent(-2, 40, 0xD4);
    const auto onlyTooLarge = batch(&::getErrorEventsAsByteBuffer, 20);
    EXPECT_EQ(onlyTooLarge.result, 0);
    EXPECT_EQ(onlyTooLarge.count, 0);
    EXPECT_EQ(onlyTooLarge.written, 0u);
    EXPECT_TRUE(errorEvents().empty());
}

// Lack of memory while dumping a copied message: the export's own line, the
// guard's error event, result 0; the messages of that call are lost.
TEST_F(EventRetrieval, OutOfMemoryWhileLoggingABatchIsCaughtAndReported) {
    pushEvent(1, 400, 0xE1);    // its dump needs more than 1000 bytes
    ::setLogCallback(nullptr);  // the capture allocates; standard error meanwhile
    host::StderrCapture stderrText;
    Bytes buffer(1000);
    size_t written = 77;
    int32_t count = 77;
    int32_t result = -1;
    // A thread that has not logged a batch yet: its line must grow.
    std::thread([&] {
        testalloc::FailAllocations failing(1000);
        result = ::getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &count);
    }).join();
    ::setLogCallback(&host::LogCapture::sink);
    EXPECT_EQ(result, 0);
    const std::string text = stderrText.text();
    EXPECT_NE(text.find("Level: 0 --- NATIVE:getEventsAsByteBuffer --- Error (Exception) occurred, when pulling "
                        "received data\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Level: 0 --- NATIVE:handle_exception --- getEventsAsByteBuffer: Caught exception: "
                        "bad allocation\n"),
              std::string::npos);
    const auto errors = errorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(errors[0].bytes.data() + 8),
                 "getEventsAsByteBuffer: Caught exception: bad allocation");
    EXPECT_TRUE(events().empty());
}

// Host threads polling with small buffers (so that messages often do not fit
// and stay at the front) while producers push numbered events: every message
// reaches exactly one caller, and within each batch the numbers of each
// producer only grow.
TEST_F(EventRetrieval, ConcurrentPollersLoseNothingAndKeepQueueOrderInEachBatch) {
    constexpr int kProducers = 4, kPerProducer = 10000, kPollers = 6;
    std::atomic<int> received{0};
    std::atomic<int> backwardSteps{0};
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([p] {
            for (int s = 0; s < kPerProducer; ++s)
                vnb::PayloadWriter()
                    .u32(static_cast<uint32_t>(p * kPerProducer + s))
                    .raw("pad", static_cast<size_t>(1 + s % 3))
                    .push(1);
        });
    for (int c = 0; c < kPollers; ++c)
        threads.emplace_back([&, c] {
            Bytes buffer(static_cast<size_t>(30 + 7 * c));
            while (received.load() < kProducers * kPerProducer) {
                size_t written = 0;
                int32_t count = 0;
                if (c == 0) {
                    int32_t type = 0;
                    if (::getEvent(&type, buffer.size(), buffer.data(), &written) == 1) {
                        seen[host::readU32(buffer, 8)]++;
                        received++;
                    }
                    continue;
                }
                if (::getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) != 1) continue;
                std::vector<int> last(kProducers, -1);
                size_t offset = 0;
                for (int32_t i = 0; i < count; ++i) {
                    const uint32_t number = host::readU32(buffer, offset + 8);
                    const auto producer = static_cast<size_t>(number / kPerProducer);
                    const auto sequence = static_cast<int>(number % kPerProducer);
                    if (sequence <= last[producer]) backwardSteps++;
                    last[producer] = sequence;
                    seen[number]++;
                    offset += 8 + host::readU32(buffer, offset + 4);
                    received++;
                }
                EXPECT_EQ(offset, written);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(backwardSteps.load(), 0);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

}  // namespace
