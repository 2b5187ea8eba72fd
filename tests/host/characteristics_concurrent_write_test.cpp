// Two host threads writing at once: to one characteristic the blocks reach
// the device one after the other, never chunk by chunk interleaved; to two
// characteristics they run side by side. The first write is held at its
// second chunk while the other one starts.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"
#include "support/runtime_holds.hpp"

namespace host {
namespace {

constexpr const char* kWriteTag = "NATIVE:writeCharacteristic";
constexpr const char* kChunkWrite = "GattCharacteristic.WriteValueWithResultAsync";
constexpr unsigned kWrite = 8;
constexpr size_t kBlockSize = 2000;  // 100 chunks of 20 bytes

class ConcurrentWriteTest : public CharacteristicsTest {
protected:
    void SetUp() override {
        CharacteristicsTest::SetUp();
        connect({serviceJson(kTestService, {characteristicJson(kTestCharacteristic, kWrite),
                                            characteristicJson(kOtherCharacteristic, kWrite)})});
        vsim::clearCalls();
    }

    // The first block's write, held once it has sent its first chunk.
    std::unique_ptr<HostCall> startHeldWrite() {
        hangOnce(kChunkWrite, 1);
        auto call = std::make_unique<HostCall>([this] { return write(std::vector<uint8_t>(kBlockSize, 0xA1)); });
        EXPECT_TRUE(waitForCalls(kChunkWrite, 2));
        return call;
    }
};

// How often the writer changes from one chunk to the next, told by the
// first byte of each chunk.
size_t writerSwitches(const std::vector<vsim::WrittenChunk>& chunks) {
    size_t switches = 0;
    for (size_t i = 1; i < chunks.size(); ++i) switches += chunks[i].bytes.at(0) != chunks[i - 1].bytes.at(0);
    return switches;
}

// The second write goes through the same characteristic objects, or through
// those of a discovery made while the first write is held: it is the same
// characteristic of the device all the same.
class OneCharacteristicTest : public ConcurrentWriteTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OneCharacteristicTest, WritesReachTheDeviceOneAfterTheOther) {
    const bool rediscoverFirst = GetParam();
    const auto firstCall = startHeldWrite();
    if (rediscoverFirst) {
        ASSERT_EQ(lib().discoverServices(kTestDevice, 0), 1);
    }
    HostCall second([this] { return write(std::vector<uint8_t>(kBlockSize, 0xB2)); });
    // Either the second write went through (the fault), or it waits for the first.
    ASSERT_TRUE(waitUntil(
        [&] {
            return second.done() ||
                   LogCapture::contains(3, kWriteTag, "Waiting for another write to the characteristic to finish");
        },
        "the second write to end or to wait"));
    ASSERT_TRUE(releaseHangsUntil([&] { return firstCall->done(); }, "the first write to end"));
    EXPECT_EQ(firstCall->result(), 1);
    EXPECT_EQ(second.result(), 1);
    const auto chunks = vsim::writtenChunks(kTestDevice, kTestService, kTestCharacteristic);
    ASSERT_EQ(chunks.size(), 2 * kBlockSize / 20);
    EXPECT_EQ(chunks.front().bytes.at(0), 0xA1);
    EXPECT_EQ(writerSwitches(chunks), 1u) << "one block whole, then the other";
}

INSTANTIATE_TEST_SUITE_P(Objects, OneCharacteristicTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "AfterARediscovery" : "TheSameObjects"; });

TEST_F(ConcurrentWriteTest, WritesToTwoCharacteristicsRunSideBySide) {
    const auto firstCall = startHeldWrite();
    // Ends while the first write is still held.
    HostCall other(
        [this] { return write(std::vector<uint8_t>(kBlockSize, 0xB2), kTestService, kOtherCharacteristic); });
    ASSERT_TRUE(waitUntil([&] { return other.done(); }, "the write to the other characteristic"));
    EXPECT_FALSE(firstCall->done());
    EXPECT_EQ(other.result(), 1);
    ASSERT_TRUE(releaseHangsUntil([&] { return firstCall->done(); }, "the first write to end"));
    EXPECT_EQ(firstCall->result(), 1);
    EXPECT_EQ(vsim::writtenChunks(kTestDevice, kTestService, kOtherCharacteristic).size(), kBlockSize / 20);
}

}  // namespace
}  // namespace host
