// The BlueZ runtime's own translations, where a table of cases says more than
// the model can: error replies, UUIDs in advertising data, and the
// signal-strength gate over explicit times; the event pump's end at exit;
// which subscribers a change of an object reaches.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "change_routes.hpp"
#include "errors.hpp"
#include "event_pump.hpp"
#include "foundation.hpp"
#include "identifiers.hpp"
#include "signal_strength.hpp"

namespace vbz {
namespace {

struct ErrorCase {
    const char* name;
    const char* message;
    AttributeAccess access;
    rt::GattCommunicationStatus status;
    int protocolError;  // -1: none
};

class AttributeFailureTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AttributeFailureTest, BlueZsReplyBecomesTheStatusAndAttCode) {
    const auto c = GetParam();
    const auto failure = attributeFailure(sdbus::Error(c.name, c.message), c.access);
    EXPECT_EQ(failure.status, c.status);
    EXPECT_EQ(failure.protocolError ? int{*failure.protocolError} : -1, c.protocolError);
}

using S = rt::GattCommunicationStatus;
INSTANTIATE_TEST_SUITE_P(
    Replies, AttributeFailureTest,
    ::testing::Values(ErrorCase{"org.bluez.Error.NotPermitted", "", AttributeAccess::Read, S::ProtocolError, 0x02},
                      ErrorCase{"org.bluez.Error.NotPermitted", "", AttributeAccess::Write, S::ProtocolError, 0x03},
                      ErrorCase{"org.bluez.Error.NotAuthorized", "", AttributeAccess::Read, S::ProtocolError, 0x05},
                      ErrorCase{"org.bluez.Error.InvalidValueLength", "", AttributeAccess::Write, S::ProtocolError,
                                0x0D},
                      ErrorCase{"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e",
                                AttributeAccess::Write, S::ProtocolError, 0x0E},
                      ErrorCase{"org.bluez.Error.Failed", "Not connected", AttributeAccess::Read, S::Unreachable, -1},
                      ErrorCase{"org.freedesktop.DBus.Error.NoReply", "", AttributeAccess::Read, S::Unreachable, -1}));

TEST(PlatformFailureTest, ALinkThatIsDownIsDeviceNotConnected) {
    EXPECT_EQ(platformFailure(sdbus::Error("org.bluez.Error.NotConnected", "")).code(), rt::hr::device_not_connected);
    EXPECT_EQ(platformFailure(sdbus::Error("org.bluez.Error.Failed", "")).code(), rt::hr::fail);
}

struct UuidCase {
    const char* text;
    std::string bytes;  // little-endian, shortest form
};

class ShortestUuidTest : public ::testing::TestWithParam<UuidCase> {};

TEST_P(ShortestUuidTest, BaseUuidsShrinkToTheirShortForm) {
    const auto uuid = parseUuid(GetParam().text);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(shortestUuidBytes(*uuid), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ShortestUuidTest,
    ::testing::Values(UuidCase{"0000180d-0000-1000-8000-00805f9b34fb", std::string("\x0d\x18", 2)},
                      UuidCase{"1234abcd-0000-1000-8000-00805f9b34fb", std::string("\xcd\xab\x34\x12", 4)},
                      UuidCase{"00112233-4455-6677-8899-aabbccddeeff",
                               std::string("\xff\xee\xdd\xcc\xbb\xaa\x99\x88\x77\x66\x55\x44\x33\x22\x11\x00", 16)}));

TEST(AddressTest, TextAndNumberRoundTrip) {
    EXPECT_EQ(parseAddress("C0:FF:EE:00:00:01"), 0xC0FFEE000001u);
    EXPECT_EQ(formatAddress(0xC0FFEE000001u), "C0:FF:EE:00:00:01");
    EXPECT_FALSE(parseAddress("C0:FF:EE:00:00"));
    EXPECT_FALSE(parseAddress("C0-FF-EE-00-00-01"));
}

// One advertisement of a sequence: when, how strong, and whether it passes.
struct Step {
    int ms;
    int16_t rssi;
    bool passes;
};

struct GateCase {
    const char* name;
    int16_t inRange;
    int16_t outOfRange;
    int samplingMs;
    std::vector<Step> steps;
};

class RangeGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(RangeGateTest, TheFilterSettingsDecideWhichAdvertisementsPass) {
    const auto& c = GetParam();
    auto filter = makeSignalStrengthFilter();
    filter->InRangeThresholdInDBm(box(c.inRange));
    filter->OutOfRangeThresholdInDBm(box(c.outOfRange));
    filter->SamplingInterval(box(rt::TimeSpan{int64_t{c.samplingMs} * 10000}));
    RangeGate gate(filter);
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (const auto& step : c.steps)
        EXPECT_EQ(gate.admit(1, step.rssi, start + std::chrono::milliseconds(step.ms)), step.passes)
            << "at " << step.ms << " ms, " << step.rssi << " dBm";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RangeGateTest,
    ::testing::Values(
        GateCase{"EveryAdvertisementWithoutSampling", -127, -128, 0, {{0, -90, true}, {1, -90, true}, {2, -90, true}}},
        GateCase{"EntersAtTheInRangeThreshold", -70, -80, 0, {{0, -75, false}, {1, -70, true}, {2, -75, true}}},
        GateCase{"LeavesBelowTheOutOfRangeThreshold",
                 -70,
                 -80,
                 0,
                 {{0, -60, true}, {1, -81, false}, {2, -75, false}, {3, -65, true}}},
        GateCase{"OnePerSamplingInterval",
                 -127,
                 -128,
                 100,
                 {{0, -60, true}, {50, -60, false}, {99, -60, false}, {100, -60, true}, {150, -60, false}}}),
    [](const auto& param) { return std::string(param.param.name); });

// What the pump's tasks leave behind; static, since a pump that failed to
// stop could still run them after the test.
struct PumpTrace {
    std::latch firstRunning{1};
    std::atomic<bool> firstReturned{false};
    std::atomic<int> laterRuns{0};
};

// At exit the pump must not return while a handler still runs (it would run
// into the host's and the library's destroyed state), and must run nothing
// that was queued behind it or posted after.
TEST(EventPumpTest, StoppingWaitsForTheRunningHandlerAndDropsTheRest) {
    static PumpTrace trace;
    auto* pump = new EventPump;  // never destroyed, as the runtime's own
    pump->post([pump] {
        trace.firstRunning.count_down();
        // Still running once the stop has begun: the stop has to wait.
        while (!pump->stopped()) std::this_thread::yield();
        trace.firstReturned = true;
    });
    pump->post([] { ++trace.laterRuns; });
    trace.firstRunning.wait();

    EXPECT_TRUE(pump->stopFor(std::chrono::seconds(30)));
    EXPECT_TRUE(trace.firstReturned);
    pump->post([] { ++trace.laterRuns; });
    EXPECT_EQ(trace.laterRuns, 0);
}

TEST(EventPumpTest, AStopGivesUpOnAHandlerHeldPastTheLimit) {
    static std::latch release(1);
    static std::latch running(1);
    auto* pump = new EventPump;
    pump->post([] {
        running.count_down();
        release.wait();
    });
    running.wait();
    EXPECT_FALSE(pump->stopFor(std::chrono::milliseconds(20)));
    release.count_down();
}

// A burst of signals is queued quietly and woken once; a task whose wake-up
// never comes (the burst's last message was one that wakes nothing) still
// runs.
TEST(EventPumpTest, TasksQueuedQuietlyRunWokenOrNot) {
    static std::latch woken(1);
    static std::latch unwoken(1);
    auto* pump = new EventPump;
    pump->postQuietly([] { woken.count_down(); });
    pump->wake();
    woken.wait();
    pump->postQuietly([] { unwoken.count_down(); });
    unwoken.wait();
}

// The subscribers of the world a session and a watcher see: a
// characteristic, its device (the session's link), everything below the
// device (its PDU size) and below the adapter (the scan).
class ChangeRoutesTest : public ::testing::Test {
protected:
    ChangeRoutesTest() {
        routes_.add(1, Scope::Below, "/org/bluez/hci0", "scan");
        routes_.add(2, Scope::Object, "/org/bluez/hci0/dev_1/service10/char11", "value");
        routes_.add(3, Scope::Object, "/org/bluez/hci0/dev_1", "link");
        routes_.add(4, Scope::Below, "/org/bluez/hci0/dev_1", "pdu");
        routes_.add(5, Scope::Object, "/org/bluez/hci0", "adapter");
    }

    std::string reached(std::string_view path) const {
        std::string names;
        routes_.forEachMatch(path, [&](const std::string& name) { names += (names.empty() ? "" : " ") + name; });
        return names;
    }

    ChangeRoutes<std::string> routes_;
};

TEST_F(ChangeRoutesTest, AChangeReachesItsObjectsAndItsAncestorsSubscribersInOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"/org/bluez/hci0/dev_1/service10/char11", "scan value pdu"},
        {"/org/bluez/hci0/dev_1/service10", "scan pdu"},
        {"/org/bluez/hci0/dev_1", "scan link"},
        {"/org/bluez/hci0/dev_12", "scan"},  // a longer name is no child
        {"/org/bluez/hci0", "adapter"},
        {"/org/bluez/hci1/dev_1", ""},
        {"/org/bluez", ""},
    };
    for (const auto& [path, names] : cases) EXPECT_EQ(reached(path), names) << path;
}

TEST_F(ChangeRoutesTest, ARemovedSubscriberHearsNothingMoreAndTheOthersStay) {
    std::string removed;
    ASSERT_TRUE(routes_.remove(4, removed));
    EXPECT_EQ(removed, "pdu");
    EXPECT_FALSE(routes_.remove(4, removed));
    EXPECT_EQ(reached("/org/bluez/hci0/dev_1/service10/char11"), "scan value");
    routes_.add(6, Scope::Below, "/org/bluez/hci0/dev_1", "pdu again");
    EXPECT_EQ(reached("/org/bluez/hci0/dev_1/service10/char11"), "scan value pdu again");
}

}  // namespace
}  // namespace vbz
