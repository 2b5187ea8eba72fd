// Writing, reading and watching while the device is disconnected under the
// call: a watch records its subscription only into the connection it began
// on and never leaves a handler behind, calls that meet closed objects answer
// "not connected" without error events, and a notification on its way is
// dropped quietly. Each scenario holds one step (a hang fault or a log line
// that blocks) and acts while it stands.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"
#include "support/log_hold.hpp"
#include "support/runtime_holds.hpp"

namespace host {
namespace {

constexpr const char* kDescriptorWrite = "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync";
constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";
constexpr const char* kOtherService = "c0de0100-7a3b-4c5d-9e8f-0123456789ab";
constexpr unsigned kRead = 2;
constexpr unsigned kWrite = 8;
constexpr unsigned kNotify = 16;

class CharacteristicsTeardownRaceTest : public CharacteristicsTest {
protected:
    // Every ValueChanged registration the library made, it removed again.
    static void expectEveryHandlerRemoved() {
        EXPECT_EQ(vsim::callCount("GattCharacteristic.add_ValueChanged"),
                  vsim::callCount("GattCharacteristic.remove_ValueChanged"));
    }
    // A watch held at its descriptor write.
    std::unique_ptr<HostCall> startHeldWatch() {
        vsim::clearCalls();
        hangOnce(kDescriptorWrite);
        auto call = std::make_unique<HostCall>([this] { return watch(); });
        EXPECT_TRUE(waitForCalls(kDescriptorWrite, 1));
        return call;
    }
    int32_t watchResultAfterRelease(HostCall& watching) {
        EXPECT_TRUE(releaseHangsUntil([&] { return watching.done(); }, "the watch to end"));
        return watching.result();
    }
};

// The watch's descriptor write is held while the host disconnects and
// connects anew: the watch belongs to the connection that is gone.
TEST_F(CharacteristicsTeardownRaceTest, AWatchOverlappingAReconnectRecordsNothingInTheNewConnection) {
    connectWithOne(kNotify);
    const auto watching = startHeldWatch();
    ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    ASSERT_EQ(lib().connectToDevice(kTestDevice, 1), 3);
    EXPECT_EQ(watchResultAfterRelease(*watching), -4);
    expectEveryHandlerRemoved();

    LogCapture::clear();
    ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    for (const auto& line : LogCapture::linesWithTag("NATIVE:sendDisconnect"))
        EXPECT_EQ(line.message.find(" unwatched for device "), std::string::npos) << line.message;
}

// The watch completes while a disconnect stands after its unwatching: the
// watch's handler is removed all the same.
TEST_F(CharacteristicsTeardownRaceTest, AWatchCompletingDuringADisconnectLeavesNoHandler) {
    connectWithOne(kNotify);
    const auto watching = startHeldWatch();
    std::optional<LogHold> hold(std::in_place, "NATIVE:sendDisconnect",
                                "References to watched characteristics released");
    HostCall disconnecting([] { return lib().sendDisconnect(kTestDevice); });
    ASSERT_TRUE(hold->waitUntilHeld());
    EXPECT_EQ(watchResultAfterRelease(*watching), -4);
    hold.reset();
    EXPECT_EQ(disconnecting.result(), 1);
    expectEveryHandlerRemoved();
    EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), 0);
}

// A write or read held after its snapshot while the device is disconnected
// meets closed objects: "not connected", no error event.
struct ClosedUnderCase {
    const char* name;
    const char* tag;
    const char* heldLine;
    std::function<int32_t()> call;
};

TEST_F(CharacteristicsTeardownRaceTest, ACallWhoseObjectsATeardownClosedAnswersNotConnected) {
    const std::vector<uint8_t> block(50, 0x5A);
    uint8_t buffer[8] = {};
    size_t received = 0;
    const ClosedUnderCase cases[] = {
        {"writeCharacteristic", "NATIVE:writeCharacteristic", "obtained characteristic ", [&] { return write(block); }},
        {"readCharacteristic", "NATIVE:readCharacteristic", "Service ",
         [&] {
             return lib().readCharacteristic(kTestDevice, kTestService, kOtherCharacteristic, sizeof buffer, buffer,
                                             &received);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The read's walk over the services goes on past its match.
        connect({serviceJson(kTestService, {characteristicJson(kTestCharacteristic, kWrite),
                                            characteristicJson(kOtherCharacteristic, kRead, R"("value": "01")")}),
                 serviceJson(kOtherService, {})});
        std::optional<LogHold> hold(std::in_place, c.tag, c.heldLine);
        HostCall host(c.call);
        ASSERT_TRUE(hold->waitUntilHeld());
        ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
        hold.reset();
        EXPECT_EQ(host.result(), -4);
        EXPECT_TRUE(drainErrorEvents().empty());
        EXPECT_TRUE(LogCapture::linesWithTag("NATIVE:handle_exception").empty());
    }
}

// The same failure from a device that is still connected is a real one.
TEST_F(CharacteristicsTeardownRaceTest, AClosedObjectFailureOfAConnectedDeviceIsStillReported) {
    connectWithOne(kRead, R"("value": "01")");
    vsim::injectFault("GattCharacteristic.ReadValueAsync", {vsim::FaultKind::Fail, rt::hr::closed, 0, 1});
    uint8_t buffer[8] = {};
    size_t received = 0;
    EXPECT_EQ(
        lib().readCharacteristic(kTestDevice, kTestService, kTestCharacteristic, sizeof buffer, buffer, &received),
        -100);
    EXPECT_EQ(drainErrorEvents().size(), 1u);
}

// A notification is delivered to two handlers: the watched one, held while
// the host disconnects, and one of a second watch still waiting for its
// descriptor write. The second meets the closed service and drops the
// notification with a level-3 line only.
TEST_F(CharacteristicsTeardownRaceTest, ANotificationRacingADisconnectIsDroppedQuietly) {
    connectWithOne(kNotify);
    ASSERT_EQ(watch(), 1);
    const auto secondWatch = startHeldWatch();
    drainErrorEvents();
    LogCapture::clear();
    {
        LogHold hold(kChangeTag, "Received data from characteristic ");
        ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {0x01}));
        ASSERT_TRUE(hold.waitUntilHeld());
        ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    }
    ASSERT_TRUE(
        waitUntil([] { return LogCapture::linesWithTag(kChangeTag).size() >= 3; }, "the second handler to end"));
    watchResultAfterRelease(*secondWatch);
    EXPECT_TRUE(drainErrorEvents().empty());
    EXPECT_TRUE(LogCapture::contains(3, kChangeTag, "Notification dropped: its device was disconnected"));
    EXPECT_FALSE(LogCapture::contains(1, kChangeTag, "Error (Exception) occurred during serialization"));
}

}  // namespace
}  // namespace host
