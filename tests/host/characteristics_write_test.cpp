// Writing: chunking by the session's PDU, the answers of each chunk, the
// property rule and the lookup's refusals, as the host sees them.
#include <numeric>

#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"

namespace host {
namespace {

// Writes blocks through the host library and compares the result code with what the simulated
// device recorded and with the lines logged on the way. Most tests connect a device with one
// characteristic, write a numbered block, then read the recorded chunks back. Those chunks and the
// captured log build up over the life of a connection, so tests with several cases call TearDown()
// after each one. Faults, statuses and PDU sizes are set in the simulator before the write they
// should affect.
constexpr const char* kWriteTag = "NATIVE:writeCharacteristic";
constexpr unsigned kWrite = 8;

// Bytes count up from 1, so within the lengths used here, 45 at most, no two are equal and a lost,
// repeated or swapped chunk changes the joined data.
std::vector<uint8_t> block(size_t length) {
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    return bytes;
}

std::vector<size_t> chunkLengths(const std::vector<vsim::WrittenChunk>& chunks) {
    std::vector<size_t> lengths;
    for (const auto& c : chunks) lengths.push_back(c.bytes.size());
    return lengths;
}

// The running counts of the "writing {} bytes ..." lines, in order.
std::vector<size_t> loggedRunningCounts() {
    // Only the level-4 lines that begin with "writing" match. The "... bytes written to" lines
    // begin with the number and fail the pattern, so each chunk is counted once.
    std::vector<size_t> counts;
    for (const auto& line : LogCapture::linesWithTag(kWriteTag)) {
        size_t count = 0;
        if (line.level == 4 && std::sscanf(line.message.c_str(), "writing %zu bytes", &count) == 1)
            counts.push_back(count);
    }
    return counts;
}

using WriteTest = CharacteristicsTest;

// One write: the session's PDU size, the length of the block, the expected return code and the
// expected chunk lengths. The list is empty where nothing is to be sent.
struct ChunkCase {
    uint16_t maxPduSize;
    size_t dataLength;
    int32_t result;
    std::vector<size_t> chunks;
};

// A chunk holds the PDU size less 3 bytes: PDU 23 leaves 20, so 45 bytes go out as 20, 20 and 5,
// and 40 bytes leave no empty chunk at the end. PDU 3 leaves no room and gives -11 even for an
// empty block, whereas an empty block with a usable PDU succeeds without sending.
TEST_F(WriteTest, SplitsTheBlockIntoChunksOfThePduLessThree) {
    const ChunkCase cases[] = {
        {23, 45, 1, {20, 20, 5}}, {23, 40, 1, {20, 20}}, {4, 3, 1, {1, 1, 1}}, {247, 45, 1, {45}},
        {23, 0, 1, {}},           {3, 10, -11, {}},      {3, 0, -11, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("PDU {}, {} bytes", c.maxPduSize, c.dataLength));
        connectWithOne(kWrite, "", c.maxPduSize);
        const auto data = block(c.dataLength);
        EXPECT_EQ(write(data), c.result);
        const auto chunks = vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic);
        EXPECT_EQ(chunkLengths(chunks), c.chunks);
        std::vector<uint8_t> received;
        for (const auto& chunk : chunks) received.insert(received.end(), chunk.bytes.begin(), chunk.bytes.end());
        // A refused write has data but no chunks, so the contents are comparable only after
        // success.
        if (c.result == 1) {
            EXPECT_EQ(received, data);
        }
        std::vector<size_t> running;
        size_t sum = 0;
        // The assignment yields the new sum, so chunks of 20, 20 and 5 give 20, 40 and 45.
        for (size_t n : c.chunks) running.push_back(sum += n);
        EXPECT_EQ(loggedRunningCounts(), running);
        EXPECT_EQ(LogCapture::contains(1, kWriteTag,
                                       fmt::format("PDU size for BLE device {:016X} too small (3 Bytes)", kTestDevice)),
                  c.result == -11);
        // Nothing in the loop clears the log or the recorded chunks, so the exact comparisons of
        // the next case rely on this and on the new connection.
        TearDown();
    }
}

TEST_F(WriteTest, LogsEveryChunkWithItsRunningCountAndStatus) {
    connectWithOne(kWrite);
    ASSERT_EQ(write(block(45)), 1);
    const std::string where = fmt::format("characteristic {}, service {}, BLE device {:016X}", kTestCharacteristic,
                                          kTestService, kTestDevice);
    std::vector<LogLine> expected = {
        {3, kWriteTag,
         fmt::format("Write characteristic {}, service {} on BLE device {:016X}", kTestCharacteristic, kTestService,
                     kTestDevice)},
        {3, kWriteTag, fmt::format("Service {} found on device {:016X}", kTestService, kTestDevice)},
        {3, kWriteTag, fmt::format("Characteristic {} found on device {:016X}", kTestCharacteristic, kTestDevice)},
        {4, kWriteTag,
         fmt::format("obtained characteristic {}, service {} on BLE device {:016X}", kTestCharacteristic, kTestService,
                     kTestDevice)},
    };
    // The count already includes the chunk about to be sent: the first "writing" line says 20
    // before anything has been acknowledged. The last one equals the block length.
    for (size_t count : {size_t{20}, size_t{40}, size_t{45}}) {
        expected.push_back({4, kWriteTag, fmt::format("writing {} bytes to {} ...", count, where)});
        expected.push_back({4, kWriteTag, fmt::format("{} bytes written to {}, status 0", count, where)});
    }
    EXPECT_EQ(LogCapture::linesWithTag(kWriteTag), expected);
}

// The PDU size changes while the connection stays up, so a value remembered from connecting would
// fail. The first 30 bytes go out as 20 and 10, the next, with PDU 13, as three times 10, and the
// device's record holds both writes.
TEST_F(WriteTest, ChunkSizeFollowsThePduOfTheMomentOfEachWrite) {
    connectWithOne(kWrite);
    ASSERT_EQ(write(block(30)), 1);
    vsim::setMaxPduSize(kTestDevice, 13);
    ASSERT_EQ(write(block(30)), 1);
    EXPECT_EQ(chunkLengths(vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic)),
              (std::vector<size_t>{20, 10, 10, 10, 10}));
}

// The second chunk gets status 3, which ends the write with -3. The device still lists that chunk
// with its status, and the log counts it too: 40 bytes, though only the first 20 were
// acknowledged.
TEST_F(WriteTest, AFailedChunkEndsTheWriteAndKeepsWhatWasAcknowledged) {
    connectWithOne(kWrite, R"("writeStatuses": [0, 3])");
    const auto data = block(45);
    EXPECT_EQ(write(data), -3);
    const auto chunks = vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic);
    ASSERT_EQ(chunks.size(), 2u);  // no third chunk
    EXPECT_EQ(chunks[0], (vsim::WrittenChunk{std::vector<uint8_t>(data.begin(), data.begin() + 20), 0}));
    EXPECT_EQ(chunks[1], (vsim::WrittenChunk{std::vector<uint8_t>(data.begin() + 20, data.begin() + 40), 3}));
    EXPECT_TRUE(LogCapture::contains(
        4, kWriteTag,
        fmt::format("40 bytes written to characteristic {}, service {}, BLE device {:016X}, status 3",
                    kTestCharacteristic, kTestService, kTestDevice)));
}

// Success is 1, statuses 1 to 3 come back negated, and anything else becomes -12. That differs
// from the -11 a watch gives for an unknown status; in a write, -11 means that the PDU is too
// small.
TEST_F(WriteTest, EachChunkStatusHasItsCode) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, -1}, {2, -2}, {3, -3}, {9, -12}, {-1, -12}, {4, -12}};
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(fmt::format("status {}", status));
        connectWithOne(kWrite, fmt::format(R"("writeStatus": {})", status));
        EXPECT_EQ(write(block(5)), code);
        EXPECT_TRUE(LogCapture::contains(
            4, kWriteTag,
            fmt::format("5 bytes written to characteristic {}, service {}, BLE device {:016X}, status {}",
                        kTestCharacteristic, kTestService, kTestDevice, status)));
        TearDown();
    }
}

// Only the exact value 8 is accepted. Extra bits beside it are refused as well, and so is 4 alone,
// the bit for writing without response. Nothing reaches the device in those cases.
TEST_F(WriteTest, OnlyAPlainWriteCharacteristicIsWritten) {
    const std::pair<unsigned, int32_t> cases[] = {{8, 1},        {8 | 2, -10}, {4, -10}, {8 | 4, -10},
                                                  {8 | 16, -10}, {2, -10},     {0, -10}};
    for (const auto& [properties, code] : cases) {
        SCOPED_TRACE(fmt::format("properties {}", properties));
        connectWithOne(properties);
        EXPECT_EQ(write(block(3)), code);
        EXPECT_EQ(LogCapture::contains(
                      1, kWriteTag,
                      fmt::format("Error (exception) writing to characteristic {}, service {}, BLE device {:016X}. "
                                  "Characteristic not writeable",
                                  kTestCharacteristic, kTestService, kTestDevice)),
                  code == -10);
        EXPECT_EQ(vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic).empty(), code != 1);
        TearDown();
    }
}

TEST_F(WriteTest, ARuntimeFailureIsReportedAndGivesMinus100) {
    connectWithOne(kWrite);
    // The 1 before the last lets the first chunk through, so the failure hits the second of three.
    // The write then gives -100, but the chunk already sent stays on the device.
    vsim::injectFault("GattCharacteristic.WriteValueWithResultAsync", {vsim::FaultKind::Fail, rt::hr::fail, 1, 1});
    EXPECT_EQ(write(block(45)), -100);
    EXPECT_EQ(vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic).size(), 1u);
    EXPECT_TRUE(LogCapture::contains(
        0, kWriteTag,
        fmt::format("Error (exception) sending data to characteristic {}, service {}, BLE device {:016X}",
                    kTestCharacteristic, kTestService, kTestDevice)));
    const auto errors = drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, -2);
}

TEST_F(WriteTest, ANullBlockWithALengthFailsWithoutReadingIt) {
    connectWithOne(kWrite);
    EXPECT_EQ(lib().writeCharacteristic(kTestDevice, kTestService, kTestCharacteristic, nullptr, 10), -100);
    EXPECT_TRUE(vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic).empty());
    // With length 0 the pointer does not matter: there is nothing to send, and the write succeeds.
    EXPECT_EQ(lib().writeCharacteristic(kTestDevice, kTestService, kTestCharacteristic, nullptr, 0), 1);
}

// The opening line is logged before the device is looked up, so it appears for an unknown address
// too. A valid byte is passed, which leaves the address as the only reason for -4.
TEST_F(WriteTest, ANeverConnectedAddressLogsOnlyTheFirstLine) {
    connectWithOne(kWrite);
    const uint64_t stranger = 0x0000112233445566;
    const uint8_t byte = 1;
    EXPECT_EQ(lib().writeCharacteristic(stranger, kTestService, kTestCharacteristic, &byte, 1), -4);
    EXPECT_EQ(LogCapture::linesWithTag(kWriteTag),
              (std::vector<LogLine>{{3, kWriteTag,
                                     fmt::format("Write characteristic {}, service {} on BLE device {:016X}",
                                                 kTestCharacteristic, kTestService, stranger)}}));
}

}  // namespace
}  // namespace host
