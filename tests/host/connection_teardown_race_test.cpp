// A connection's end meeting other calls: a late notification of an earlier
// session, calls that meet a teardown under way, calls whose objects a
// teardown closed under them, and closeNative overtaking a connect. Each
// scenario holds one step (a hang fault or a log line that blocks) and acts
// while it stands.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/connection_fixture.hpp"
#include "support/log_hold.hpp"
#include "support/runtime_holds.hpp"

namespace host {
namespace {

constexpr const char* kStatusTag = "NATIVE:onSessionStatusChanged";
constexpr const char* kDisconnectTag = "NATIVE:sendDisconnect";
constexpr const char* kEchoService = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
constexpr const char* kEchoRx = "a3c87501-8ed3-4bdf-8a39-a01bebede295";
constexpr const char* kEchoTx = "a3c87502-8ed3-4bdf-8a39-a01bebede295";

size_t countOfType(const std::vector<EventMessage>& events, int32_t type) {
    size_t n = 0;
    for (const auto& e : events) n += e.type == type;
    return n;
}

std::string waitingLine(uint64_t address) {
    return "Device " + hex16(address) + " is being disconnected by another call; waiting for it to finish";
}

bool anyLineSays(const std::string& message) {
    for (const auto& line : LogCapture::lines())
        if (line.message == message) return true;
    return false;
}

using ConnectionTeardownRaceTest = ConnectionTest;

// The link drops, and the old session's status handler is held at its first
// step while the host disconnects, connects anew and reads. When the handler
// goes on, the connection it speaks for is gone: it reports the old session's
// close as a status change and leaves the new connection alone.
TEST_F(ConnectionTeardownRaceTest, ALateClosedOfAnEarlierSessionLeavesTheNewConnectionAlone) {
    connect(kPulse, true);
    const std::string oldSessionClosed =
        "Status of a GATT Session " + defaultDeviceId(kPulse) + "/" + hex16(kPulse) + " changed to 0";
    // The handler's first line: the 32-bit library logs none before it has the address.
    std::optional<LogHold> hold(std::in_place, kStatusTag,
                                isX86Library() ? oldSessionClosed : "Status of a GATT Session of device ");
    vsim::linkLoss(kPulse);
    ASSERT_TRUE(hold->waitUntilHeld());

    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    ASSERT_EQ(lib().connectToDevice(kPulse, 0), 3);
    uint8_t level[4] = {};
    size_t received = 0;
    ASSERT_EQ(lib().readCharacteristic(kPulse, kBatteryService, kBatteryLevel, sizeof level, level, &received), 1);
    drainEvents();
    drainErrorEvents();

    const auto handlerWentOn = [&] { return LogCapture::contains(3, kStatusTag, oldSessionClosed); };
    hold->release();
    ASSERT_TRUE(waitUntil(handlerWentOn, "the old session's handler to go on"));
    vsim::quiesce();

    EXPECT_EQ(lib().getMaxPduSize(kPulse), 247) << "the new connection is still registered";
    EXPECT_EQ(lib().readCharacteristic(kPulse, kBatteryService, kBatteryLevel, sizeof level, level, &received), 1);
    EXPECT_EQ(vsim::openSessions(kPulse), 1);
    EXPECT_EQ(countOfType(drainErrorEvents(), -7), 0u) << "no ConnectionLost for a link that is up";
    const auto events = drainEvents();
    ASSERT_EQ(countOfType(events, 3), 1u);
    for (const auto& e : events) {
        if (e.type == 3) {
            EXPECT_EQ(readI32(e.bytes, 20), 0) << "the old session's Closed";
        }
    }
}

// A call that meets the lost-connection teardown under way answers only once
// that teardown has erased the entry: then a connect works at once.
struct MeetingCase {
    const char* name;
    std::function<void()> call;  // before the connect that follows
};

TEST_F(ConnectionTeardownRaceTest, ACallMeetingATeardownUnderWayAnswersAfterIt) {
    const MeetingCase cases[] = {
        {"sendDisconnect", [] { EXPECT_EQ(lib().sendDisconnect(kPulse), -1); }},
        {"closeNative", [] { lib().closeNative(); }},
        {"connectToDevice", [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(kPulse, true);
        drainErrorEvents();
        LogCapture::clear();
        std::optional<LogHold> hold(std::in_place, kDisconnectTag, "Service closed for device ");
        vsim::linkLoss(kPulse);
        ASSERT_TRUE(hold->waitUntilHeld());

        HostCall host([&] {
            c.call();
            return lib().connectToDevice(kPulse, 0);
        });
        // Either it answered at once, or it says that it waits for the teardown.
        ASSERT_TRUE(waitUntil([&] { return host.done() || anyLineSays(waitingLine(kPulse)); },
                              "the call to answer or to wait"));
        hold.reset();
        EXPECT_EQ(host.result(), 3) << "connected anew once the teardown had ended";
        vsim::quiesce();
        EXPECT_EQ(countOfType(drainErrorEvents(), -7), 1u);
        EXPECT_EQ(vsim::openSessions(kPulse), 1);
        ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    }
}

// closeNative while a connect waits for its first discovery: the connect
// closes what it opened and answers -7; nothing stays connected.
TEST_F(ConnectionTeardownRaceTest, ACloseNativeDuringAConnectLeavesNothingConnected) {
    hangOnce("BluetoothLEDevice.GetGattServicesAsync");
    HostCall connecting([] { return lib().connectToDevice(kPulse, 0); });
    ASSERT_TRUE(waitForCalls("BluetoothLEDevice.GetGattServicesAsync", 1));
    lib().closeNative();
    ASSERT_TRUE(releaseHangsUntil([&] { return connecting.done(); }, "the connect to end"));
    EXPECT_EQ(connecting.result(), -7);
    EXPECT_EQ(lib().getMaxPduSize(kPulse), -1);
    EXPECT_EQ(vsim::openSessions(kPulse), 0) << "closed, not only released";
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.Close"), 1);
    EXPECT_EQ(lib().connectToDevice(kPulse, 0), 3) << "the library stays usable";
}

// A call held after its snapshot while the device is disconnected goes on
// with closed objects: it answers its not-connected code and reports nothing.
struct ClosedUnderCase {
    const char* name;
    const char* tag;
    const char* heldLine;
    std::function<int32_t()> call;
    int32_t notConnected;
};

TEST_F(ConnectionTeardownRaceTest, ACallWhoseObjectsATeardownClosedAnswersNotConnected) {
    const ClosedUnderCase cases[] = {
        {"discoverServices", "NATIVE:serviceDiscovery", "Found Service ",
         [] { return lib().discoverServices(kPulse, 0); }, -2},
        {"checkCharacteristic", "NATIVE:checkCharacteristic", "Service ",
         [] { return lib().checkCharacteristic(kPulse, kBatteryService, kBatteryLevel, 2); }, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(kPulse);
        drainErrorEvents();
        std::optional<LogHold> hold(std::in_place, c.tag, c.heldLine);
        HostCall host(c.call);
        ASSERT_TRUE(hold->waitUntilHeld());
        ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
        hold.reset();
        EXPECT_EQ(host.result(), c.notConnected);
        EXPECT_TRUE(drainErrorEvents().empty());
        EXPECT_TRUE(LogCapture::linesWithTag("NATIVE:handle_exception").empty());
    }
}

// One host thread connects and disconnects while five use the device: every
// call answers as a connected or a disconnected device does, and nothing is
// reported as a failure.
TEST_F(ConnectionTeardownRaceTest, ExportsRacingReconnectsReportNoFailure) {
    EventDrainer drainer;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> calls{0};
    const auto use = [&](const std::function<bool()>& answeredAsExpected) {
        return std::thread([&, answeredAsExpected] {
            while (!stop.load()) {
                if (!answeredAsExpected()) ++unexpected;
                ++calls;
            }
        });
    };
    const uint8_t block[40] = {1, 2, 3};
    std::vector<std::thread> users;
    users.push_back(use([&] {
        const int32_t r = lib().writeCharacteristic(kEcho, kEchoService, kEchoRx, block, sizeof block);
        return r == 1 || r == -4 || r == -1;
    }));
    users.push_back(use([&] {
        const int32_t r = lib().watchCharacteristicChanges(kEcho, kEchoService, kEchoTx);
        return r == 1 || r == -4 || r == -1;
    }));
    users.push_back(use([&] {
        const int32_t r = lib().checkCharacteristic(kEcho, kEchoService, kEchoRx, 8);
        const int32_t s = lib().checkService(kEcho, kEchoService);
        return (r == 1 || r == -3) && (s == 1 || s == -2);
    }));
    users.push_back(use([&] {
        const int32_t r = lib().discoverServices(kEcho, 0);
        return r == 1 || r == -2;
    }));
    users.push_back(use([&] {
        const int32_t r = lib().activateGATTSessionCallback(kEcho);
        const int32_t p = lib().getMaxPduSize(kEcho);
        return (r == 1 || r == -1) && (p == 185 || p == -1);
    }));
    for (int round = 0; round < 200; ++round) {
        const int32_t connected = lib().connectToDevice(kEcho, 0);
        const int32_t disconnected = lib().sendDisconnect(kEcho);
        if (connected != 3 || disconnected != 1) ++unexpected;
    }
    stop = true;
    for (auto& t : users) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    size_t failures = 0;
    for (const auto& e : drainer.finish()) failures += e.type == -1 || e.type == -2;
    EXPECT_EQ(failures, 0u);
    EXPECT_TRUE(LogCapture::linesWithTag("NATIVE:handle_exception").empty());
}

}  // namespace
}  // namespace host
