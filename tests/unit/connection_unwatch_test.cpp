// The disconnect's walk over watched characteristics: handlers removed with
// their tokens in watch order, and a failing characteristic does not stop the
// teardown.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>

#include "VostrelNativeBLE.h"
#include "connection/device_registry.hpp"
#include "frame/uuid_text.hpp"

namespace {

constexpr uint64_t kPulse = 0x0000C47F510A3E21;

// Guards `lines` between the sink and the test's own reads and clears.
std::mutex linesMutex;
std::vector<std::string> lines;  // "level|tag|message"

void VNB_CALL keepLine(uint8_t level, const char* tag, const char* message) {
    std::lock_guard lock(linesMutex);
    lines.push_back(std::to_string(level) + "|" + tag + "|" + message);
}

// Picks out the lines tagged sendDisconnect, in the order they were logged. The bars around the
// tag make it match the tag field as a whole. The result is a copy, so tests can index it without
// the lock.
std::vector<std::string> disconnectLines() {
    std::lock_guard lock(linesMutex);
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.find("|NATIVE:sendDisconnect|") != std::string::npos) out.push_back(l);
    return out;
}

class UnwatchTest : public ::testing::Test {
protected:
    // Leaves the device connected with two handlers registered and an empty line list, so that
    // each test sees only what its disconnect does.
    void SetUp() override {
        vsim::resetWorld();
        vsim::clearFaults();
        setLogCallback(keepLine);
        ASSERT_EQ(connectToDevice(kPulse, 0), 3);
        // Watch the heart-rate measurement and the battery level, as
        // subscribing does: the handler on the characteristic, the
        // characteristic and its token in the entry.
        auto entry = vnb::registry::snapshot(kPulse);
        ASSERT_TRUE(entry.has_value());
        // The order of this loop becomes the watch order: service 0 with the heart-rate
        // measurement first, service 1 with the battery level second. The tests expect the
        // disconnect to go through them in the same order.
        for (size_t s : {size_t{0}, size_t{1}}) {
            auto characteristic = entry->services.at(s).characteristics.at(0);
            const auto token = characteristic->ValueChanged([](const auto&, const auto&) {});
            // The snapshot is a copy, so the stored entry has to be changed through update. Both
            // lists grow in the same call, which keeps each token at the index of its
            // characteristic.
            vnb::registry::update(kPulse, [&](vnb::DeviceEntry& e) {
                e.watchedCharacteristics.push_back(characteristic);
                e.valueChangedTokens.push_back(token);
            });
        }
        std::lock_guard lock(linesMutex);
        // Drops the lines logged while connecting.
        lines.clear();
    }
    void TearDown() override {
        vsim::clearFaults();
        // Closing the library comes before the counts, so that whatever it still holds has been
        // given up when they are read.
        closeNative();
        vsim::quiesce();
        EXPECT_EQ(vsim::liveRegistrations(), 0);
        EXPECT_EQ(vsim::liveObjects("GattCharacteristic"), 0);
        std::vector<uint8_t> buffer(1 << 16);
        size_t written = 0;
        int32_t count = 0;
        // Reads until no further batch is returned, so that errors reported in one test aren't
        // found by a later one in the same process.
        while (getErrorEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) == 1) {
        }
    }
};

TEST_F(UnwatchTest, RemovesEachHandlerInWatchOrder) {
    ASSERT_EQ(vsim::liveRegistrations(), 2);
    ASSERT_EQ(sendDisconnect(kPulse), 1);
    EXPECT_EQ(vsim::liveRegistrations(), 0);
    auto l = disconnectLines();
    // An ASSERT, as the first three lines are indexed below.
    ASSERT_GE(l.size(), 3u);
    const std::string device = " unwatched for device 0000C47F510A3E21";
    EXPECT_EQ(l[0], "4|NATIVE:sendDisconnect|Characteristic 00002a37-0000-1000-8000-00805f9b34fb" + device);
    EXPECT_EQ(l[1], "4|NATIVE:sendDisconnect|Characteristic 00002a19-0000-1000-8000-00805f9b34fb" + device);
    EXPECT_EQ(l[2], "4|NATIVE:sendDisconnect|References to watched characteristics released");
    EXPECT_EQ(vsim::callCount("GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync"), 0)
        << "the device is not told to stop notifying";
}

TEST_F(UnwatchTest, AFailingUuidReadIsReportedAndTheTeardownGoesOn) {
    // The fault hits the first watched characteristic's UUID read. The battery level's read
    // succeeds again, which is why its usual line is expected second.
    vsim::injectFault("GattCharacteristic.Uuid", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    ASSERT_EQ(sendDisconnect(kPulse), 1);
    auto l = disconnectLines();
    ASSERT_GE(l.size(), 3u);
    // This line can name only the device, because the UUID is what could not be read.
    EXPECT_EQ(l[0],
              "0|NATIVE:sendDisconnect|Exception thrown when unwatching a characteristic for device 0000C47F510A3E21");
    EXPECT_EQ(l[1],
              "4|NATIVE:sendDisconnect|Characteristic 00002a19-0000-1000-8000-00805f9b34fb unwatched for device "
              "0000C47F510A3E21");
    // The closing line comes last, which shows that the teardown ran to its end in spite of the
    // failure.
    EXPECT_EQ(l.back(), "2|NATIVE:sendDisconnect|Device info for device 0000C47F510A3E21 closed");
    EXPECT_EQ(vsim::liveRegistrations(), 0) << "the handler was removed before the UUID was read";
    EXPECT_FALSE(vnb::registry::contains(kPulse));
}

}  // namespace
