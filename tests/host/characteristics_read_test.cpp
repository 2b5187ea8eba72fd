// Reading: the answers of a read, the value copied only when it fits, and the
// property rule.
#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"

namespace host {
namespace {

// Reads one characteristic through the library and checks the code, the buffer, the stored length
// and the log lines together. The fixture fills the buffer and the length with marker values
// before the test body runs, so a test can tell an output left alone from one that was written.
// Its read method passes the size a test wants to claim, and where gives the text that several log
// lines share. Both outputs keep their contents from one read to the next within a test.
constexpr const char* kReadTag = "NATIVE:readCharacteristic";
constexpr unsigned kRead = 2;
// Must not occur in the values the tests read, or a copied byte would look like an untouched one.
constexpr uint8_t kUntouched = 0xEE;
// All bits set, so that a store of only the lower half shows: with a 64-bit size_t, a length of 20
// would then read as 0xFFFFFFFF00000014.
constexpr size_t kUntouchedLength = ~size_t{0};

class ReadTest : public CharacteristicsTest {
protected:
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64, kUntouched);
    size_t received = kUntouchedLength;

    // bufferSize is only what the library is told; the vector has 64 bytes, so larger sizes must
    // not be passed.
    int32_t read(size_t bufferSize) {
        return lib().readCharacteristic(kTestDevice, kTestService, kTestCharacteristic, bufferSize, buffer.data(),
                                        &received);
    }
    std::string where() const {
        return fmt::format("characteristic {}, service {}, BLE device {:016X}", kTestCharacteristic, kTestService,
                           kTestDevice);
    }
};

TEST_F(ReadTest, CopiesTheValueAndStoresItsLength) {
    const std::vector<uint8_t> value = {0x5A, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                        0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x02};
    connectWithOne(kRead);
    vsim::setCharacteristicValue(kTestDevice, kTestService, kTestCharacteristic, value);
    ASSERT_EQ(read(20), 1);
    EXPECT_EQ(received, 20u);  // the whole word, upper bits zero
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 20), value);
    // The first byte behind an exact fit of 20 bytes in a stated size of 20.
    EXPECT_EQ(buffer[20], kUntouched);
    EXPECT_EQ(LogCapture::linesWithTag(kReadTag).back(),
              (LogLine{2, kReadTag, fmt::format("Read data from {} (length: 20)", where())}));
}

TEST_F(ReadTest, AValueLongerThanTheBufferIsNotCopied) {
    connectWithOne(kRead, R"("value": "01:02:03:04:05")");
    // Five bytes against a stated size of 4: not even the first four are copied, and the length is
    // not stored either. The same value with size 5 succeeds below, so the limit is length > size.
    EXPECT_EQ(read(4), -12);
    EXPECT_EQ(received, kUntouchedLength);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, kUntouched));
    EXPECT_TRUE(LogCapture::contains(1, kReadTag, "Received data have a length of 5, provided buffer has only 4"));
    EXPECT_EQ(read(5), 1);
    EXPECT_EQ(received, 5u);
}

TEST_F(ReadTest, AnEmptyValueLeavesTheBufferAlone) {
    connectWithOne(kRead);
    // A length of 0 fits a size of 0, so this is a success and received changes from its marker to
    // 0.
    EXPECT_EQ(read(0), 1);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, kUntouched));
    EXPECT_EQ(LogCapture::linesWithTag(kReadTag).back(),
              (LogLine{2, kReadTag, fmt::format("Read data from {} (length: 0)", where())}));
}

TEST_F(ReadTest, NullOutputsAreNeverWrittenThrough) {
    connectWithOne(kRead, R"("value": "01:02")");
    EXPECT_EQ(lib().readCharacteristic(kTestDevice, kTestService, kTestCharacteristic, 64, nullptr, &received), -12);
    EXPECT_EQ(received, kUntouchedLength);
    // The line tells the size the host passed, not the room left for a null buffer.
    EXPECT_TRUE(LogCapture::contains(1, kReadTag, "Received data have a length of 2, provided buffer has only 64"));
    // The two bytes would fit into 64, but without a place for the length nothing is copied.
    EXPECT_EQ(lib().readCharacteristic(kTestDevice, kTestService, kTestCharacteristic, 64, buffer.data(), nullptr),
              -12);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, kUntouched));
}

TEST_F(ReadTest, EachReadStatusHasItsCode) {
    // Pairs of the device's status and the expected code. 1, 2 and 3 have codes of their own;
    // other non-zero values such as 9 and -5 share -11.
    const std::pair<int32_t, int32_t> cases[] = {{1, -1}, {2, -2}, {3, -3}, {9, -11}, {-5, -11}};
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(fmt::format("status {}", status));
        connectWithOne(kRead, fmt::format(R"("value": "01", "readStatuses": [{}])", status));
        // From the second round on, the successful read that ended the round before has left a 1
        // here.
        received = kUntouchedLength;
        EXPECT_EQ(read(64), code);
        EXPECT_EQ(received, kUntouchedLength);
        // Only the lookup's two lines, and the line of the status without a name.
        std::vector<LogLine> lines = LogCapture::linesWithTag(kReadTag);
        ASSERT_EQ(lines.size(), code == -11 ? 3u : 2u);
        if (code == -11) {
            EXPECT_EQ(lines.back(),
                      (LogLine{1, kReadTag,
                               fmt::format("Error {} reading characteristic {} on service {} from BLE device {:016X}",
                                           status, kTestCharacteristic, kTestService, kTestDevice)}));
        }
        EXPECT_EQ(read(64), 1);  // the scripted answer was for one read
        TearDown();
    }
}

TEST_F(ReadTest, OnlyAPlainReadCharacteristicIsRead) {
    // The property value is compared as a whole, not tested for one bit: 2 passes, while 18 (2 |
    // 16) and 10 (2 | 8) are refused although they contain the 2.
    const std::pair<unsigned, int32_t> cases[] = {{2, 1}, {2 | 16, -10}, {2 | 8, -10}, {16, -10}, {8, -10}};
    for (const auto& [properties, code] : cases) {
        SCOPED_TRACE(fmt::format("properties {}", properties));
        connectWithOne(properties);
        vsim::clearCalls();
        EXPECT_EQ(read(64), code);
        EXPECT_EQ(LogCapture::contains(1, kReadTag,
                                       fmt::format("Characteristic {} is not readable on service {} for BLE device "
                                                   "{:016X}",
                                                   kTestCharacteristic, kTestService, kTestDevice)),
                  code == -10);
        // A refusal comes before the device is asked, so it leaves no ReadValueAsync call behind.
        EXPECT_EQ(vsim::callCount("GattCharacteristic.ReadValueAsync"), code == 1 ? 1 : 0);
        TearDown();
    }
}

TEST_F(ReadTest, AFailedOrCancelledReadIsReportedAndGivesMinus100) {
    for (auto kind : {vsim::FaultKind::Fail, vsim::FaultKind::Cancel}) {
        connectWithOne(kRead);
        vsim::injectFault("GattCharacteristic.ReadValueAsync", {kind, rt::hr::device_not_connected, 0, 1});
        EXPECT_EQ(read(64), -100);
        EXPECT_TRUE(LogCapture::contains(0, kReadTag, fmt::format("Error (exception) reading data from {}", where())));
        // Draining also empties the queue, so the second kind of fault is counted from zero.
        EXPECT_EQ(drainErrorEvents().size(), 1u);
        TearDown();
    }
}

}  // namespace
}  // namespace host
