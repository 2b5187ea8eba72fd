// sendDisconnect: its order, its lines, failing steps, and closeNative.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/advertising_host.hpp"
#include "support/connection_fixture.hpp"

namespace host {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Connects simulated devices, takes them down through sendDisconnect or closeNative, and compares
// the operations the simulator recorded with the lines and events the library produced. Several
// tests clear the log or the call record after connecting, so that only the teardown is compared.
// A teardown counts as complete when a second sendDisconnect for the address returns -1, even if
// one of its steps failed. The shutdown tests apply the same checks to several devices at once,
// beside a running scan and against threads still using the devices.
constexpr const char* kTag = "NATIVE:sendDisconnect";
constexpr const char* kShutdownTag = "NATIVE:closeNative";

// The teardown operations as the runtime saw them, in order.
std::vector<std::string> teardownCalls() {
    std::vector<std::string> out;
    for (const auto& c : vsim::calls()) {
        // Other recorded operations are dropped, so reads and lookups do not disturb the
        // comparison. A teardown operation missing from this list would go unnoticed by the order
        // test.
        if (c.operation == "GattDeviceService.Close" || c.operation == "GattSession.remove_SessionStatusChanged" ||
            c.operation == "GattSession.remove_MaxPduSizeChanged" || c.operation == "GattSession.Close" ||
            c.operation == "BluetoothLEDevice.Close")
            out.push_back(c.operation);
    }
    return out;
}

// The text begins at byte 8 and ends at its zero byte, so the event must be longer than eight
// bytes and terminated.
std::string errorText(const EventMessage& e) { return reinterpret_cast<const char*>(e.bytes.data() + 8); }

using DisconnectTest = ConnectionTest;

TEST_F(DisconnectTest, TearsDownInOrderAndErases) {
    connect(kPulse, true);
    // Cleared after connecting and before the disconnect, so both lists below start with the first
    // teardown step.
    vsim::clearCalls();
    LogCapture::clear();
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    // Services go first, then the two session handlers, then the session and at last the device.
    // There are three service closes because this connection holds three services. ElementsAre
    // checks number and order together.
    EXPECT_THAT(teardownCalls(),
                ElementsAre("GattDeviceService.Close", "GattDeviceService.Close", "GattDeviceService.Close",
                            "GattSession.remove_SessionStatusChanged", "GattSession.remove_MaxPduSizeChanged",
                            "GattSession.Close", "BluetoothLEDevice.Close"));
    const std::string a = hex16(kPulse);
    // Compares the lines of all tags. The PduSizeChanged line fills the address with spaces to
    // sixteen places instead of zeros, so it is spelled out rather than built with hex16.
    EXPECT_THAT(
        LogCapture::lines(),
        ElementsAre(LogLine{4, kTag, "References to watched characteristics released"},
                    LogLine{3, kTag, "Service closed for device " + a},
                    LogLine{3, kTag, "Service closed for device " + a},
                    LogLine{3, kTag, "Service closed for device " + a},
                    LogLine{4, kTag, "GATT session callback StatusChanged deactivated for device " + a},
                    LogLine{4, kTag, "GATT session callback PduSizeChanged deactivated for device     C47F510A3E21"},
                    LogLine{3, kTag, "GATT Session for device " + a + " closed"},
                    LogLine{2, kTag, "Device info for device " + a + " closed"}));
    EXPECT_EQ(vsim::calls("GattSession.Close").at(0).detail, "handlers=" + std::to_string(isX86Library() ? 1 : 0))
        << "both handlers were removed before the session was closed";
    // The first call returned 1. The -1 now shows that the entry was erased, not merely closed.
    EXPECT_EQ(lib().sendDisconnect(kPulse), -1);
    EXPECT_EQ(lib().getMaxPduSize(kPulse), -1);
}

TEST_F(DisconnectTest, UnwatchesInWatchOrderWithoutTellingTheDevice) {
    constexpr const char* kEchoService = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
    constexpr const char* kEchoTx = "a3c87502-8ed3-4bdf-8a39-a01bebede295";
    // The device offers one notifying characteristic in each of two services, so the order of
    // unwatching can be seen across services. The UUIDs have to match the two constants above, or
    // the watch calls would not find them.
    addDevices(R"([{"address": "0x0000E7E7E7E7E7E7", "services": [
        {"uuid": "a3c87500-8ed3-4bdf-8a39-a01bebede295", "characteristics": [
            {"uuid": "a3c87502-8ed3-4bdf-8a39-a01bebede295", "properties": ["Notify"]}]},
        {"uuid": "180D", "characteristics": [{"uuid": "2A37", "properties": ["Notify"]}]}]}])");
    constexpr uint64_t kTwoNotifiers = 0x0000E7E7E7E7E7E7;
    connect(kTwoNotifiers, true);
    ASSERT_EQ(lib().watchCharacteristicChanges(kTwoNotifiers, kEchoService, kEchoTx), 1);
    ASSERT_EQ(lib().watchCharacteristicChanges(kTwoNotifiers, kHeartRateService, kHeartRateMeasurement), 1);
    LogCapture::clear();
    ASSERT_EQ(lib().sendDisconnect(kTwoNotifiers), 1);
    auto lines = messages(kTag);
    // Guards the indexing below. More lines may follow, since the services, session and device are
    // closed afterwards.
    ASSERT_GE(lines.size(), 3u);
    const std::string device = " unwatched for device " + hex16(kTwoNotifiers);
    EXPECT_EQ(lines[0], "Characteristic " + std::string(kEchoTx) + device);
    EXPECT_EQ(lines[1], "Characteristic " + std::string(kHeartRateMeasurement) + device);
    EXPECT_EQ(lines[2], "References to watched characteristics released");
    EXPECT_EQ(vsim::liveRegistrations(), 0) << "every handler removed, the session released";
    // Writing 1 to this descriptor turns notifications on and writing 0 turns them off. A single
    // recorded 1 therefore means that the disconnect removed the handler locally and wrote nothing
    // to the device.
    EXPECT_EQ(vsim::descriptorWrites(kTwoNotifiers, kEchoService, kEchoTx), std::vector<int32_t>{1})
        << "only the subscription's Notify; the device is not told to stop";
}

// The connection is made without the second argument, so no handlers were registered and their
// tokens are still zero. The teardown does not treat this specially: it makes both removal calls
// once, and neither may lead to an error event.
TEST_F(DisconnectTest, WithoutActivationRemovesWithTokenZero) {
    connect(kEcho);
    ASSERT_EQ(lib().sendDisconnect(kEcho), 1);
    for (const char* removal : {"GattSession.remove_SessionStatusChanged", "GattSession.remove_MaxPduSizeChanged"}) {
        auto calls = vsim::calls(removal);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].detail, "token=0");
    }
    EXPECT_TRUE(drainErrorEvents().empty());
}

TEST_F(DisconnectTest, UnknownAddressDoesNothing) {
    EXPECT_EQ(lib().sendDisconnect(kNowhere), -1);
    // Nothing is cleared beforehand, so this relies on the fixture starting the test with an empty
    // log.
    EXPECT_TRUE(LogCapture::lines().empty());
    EXPECT_TRUE(teardownCalls().empty());
}

struct FailingStep {
    const char* name;
    const char* operation;  // fails once
    const char* context;    // of the error event
    // Ends with a space, because the test appends the address to it.
    const char* line;       // the step's level-0 line, or null
    // Counts the success lines, not the attempts. A failing service close leaves two of the three.
    size_t closedServices;
};

void PrintTo(const FailingStep& f, std::ostream* os) { *os << f.name; }

class DisconnectStep : public DisconnectTest, public ::testing::WithParamInterface<FailingStep> {};

// The steps are guarded separately. A fault in one costs that step's success line and queues one
// error event, but the call still returns 1, reaches the device close and erases the entry.
TEST_P(DisconnectStep, FailsAloneAndTheTeardownGoesOn) {
    const auto& f = GetParam();
    connect(kPulse, true);
    LogCapture::clear();
    // Set after connecting so that the fault is spent on the teardown.
    vsim::injectFault(f.operation, {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    EXPECT_EQ(lib().sendDisconnect(kPulse), 1);
    const std::string a = hex16(kPulse);
    if (f.line) {
        EXPECT_TRUE(LogCapture::contains(0, kTag, std::string(f.line) + a));
    }
    EXPECT_EQ(LogCapture::count(3, kTag, "Service closed for device " + a), f.closedServices);
    // Holds for the device row too, where this very call is the one that fails: the simulator
    // counts a call even if it ends in an error.
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.Close"), 1);
    auto errors = drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errorText(errors[0]), std::string("Unknown exception in ") + f.context);
    EXPECT_EQ(lib().sendDisconnect(kPulse), -1) << "erased all the same";
}

// Removing the status handler and closing the session share one guard, so both rows expect the
// same context and line. The services are closed before the session, which is why only the first
// row has fewer than three.
INSTANTIATE_TEST_SUITE_P(
    Steps, DisconnectStep,
    ::testing::Values(FailingStep{"service", "GattDeviceService.Close", "sendDisconnect (close service)",
                                  "Exception thrown when closing Service for device ", 2},
                      FailingStep{"statusHandlerRemoval", "GattSession.remove_SessionStatusChanged",
                                  "sendDisconnect (close GATT session)",
                                  "Exception thrown when closing GATT Session for device ", 3},
                      FailingStep{"session", "GattSession.Close", "sendDisconnect (close GATT session)",
                                  "Exception thrown when closing GATT Session for device ", 3},
                      FailingStep{"device", "BluetoothLEDevice.Close", "sendDisconnect (close device)", nullptr, 3}),
    [](const ::testing::TestParamInfo<FailingStep>& p) { return std::string(p.param.name); });

using ShutdownTest = ConnectionTest;

TEST_F(ShutdownTest, DisconnectsEveryDeviceAndStaysUsable) {
    connect(kPulse, true);
    connect(kThermo);
    LogCapture::clear();
    lib().closeNative();
    auto lines = messages(kShutdownTag);
    // An opening and a closing line with one line for each of the two devices between them. The
    // order of the middle two is left open, so they are looked up by content.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "closing VOSTRELNativeBle.dll");
    EXPECT_EQ(lines.back(), "closed VOSTRELNativeBle.dll");
    EXPECT_TRUE(LogCapture::contains(4, kShutdownTag, "Device with MAC Address " + hex16(kPulse) + " disconnected"));
    EXPECT_TRUE(LogCapture::contains(4, kShutdownTag, "Device with MAC Address " + hex16(kThermo) + " disconnected"));
    EXPECT_EQ(vsim::callCount("GattSession.Close"), 2);
    EXPECT_EQ(lib().sendDisconnect(kPulse), -1);

    LogCapture::clear();
    lib().closeNative();  // nothing left
    EXPECT_THAT(LogCapture::lines(), ElementsAre(LogLine{2, kShutdownTag, "closing VOSTRELNativeBle.dll"},
                                                 LogLine{2, kShutdownTag, "closed VOSTRELNativeBle.dll"}));
    // Connecting again without any restart shows that closeNative empties the stored devices but
    // leaves the library able to work.
    connect(kPulse);
    connect(kThermo);
}

// closeNative ends the scan with the devices: the watcher stops, its
// handlers go at once (no stop event follows), and a new scan can start.
TEST_F(ShutdownTest, StopsARunningScan) {
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    connect(kPulse);
    lib().closeNative();
    EXPECT_EQ(vsim::liveRegistrations(), 0) << "the watcher's handlers are gone when closeNative returns";
    EXPECT_TRUE(eventually([] { return vsim::watchers().empty(); })) << "the watcher was stopped";
    vsim::quiesce();
    drainAdvertisements();
    drainEvents();
    EXPECT_EQ(lib().stopBLEAdvertisementWatcher(), 3);
    vsim::quiesce();
    EXPECT_TRUE(drainEvents().empty()) << "no stop event for the scan closeNative ended";
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    EXPECT_TRUE(eventually([] { return !drainAdvertisements().empty(); })) << "a new scan reports again";
    EXPECT_EQ(lib().stopBLEAdvertisementWatcher(), 3);
    EXPECT_TRUE(eventually([] { return vsim::liveRegistrations() == 0; }));
}

// closeNative while host threads use the devices and links drop on runtime
// threads: every session is closed exactly once and nothing is left.
TEST_F(ShutdownTest, WhileHostsAndLinkLossesRun) {
    const std::vector<uint64_t> devices{kPulse, kEcho, kThermo};
    for (auto d : devices) connect(d, true);
    EventDrainer host;
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (auto d : devices) {
        // The address is copied because the loop variable changes with each round. The flag is
        // taken by reference, which holds because the threads are joined before it goes out of
        // scope.
        hosts.emplace_back([&stop, d] {
            while (!stop.load()) {
                // The results are ignored: the device may vanish between any two calls, so success
                // and -1 are both valid here.
                lib().getMaxPduSize(d);
                lib().checkService(d, kBatteryService);
            }
        });
    }
    // Started just before closeNative, so two paths may try to take down kEcho at the same time.
    // Whichever comes second must find the entry gone and close nothing.
    vsim::linkLoss(kEcho);
    lib().closeNative();
    // Set only after closeNative has returned, so the host threads can keep calling into the
    // library during the whole shutdown.
    stop = true;
    for (auto& t : hosts) t.join();
    host.finish();
    for (auto d : devices) EXPECT_EQ(lib().sendDisconnect(d), -1) << hex16(d);
    // Three devices, three closes. A fourth would mean that the link loss and closeNative had both
    // closed the same session.
    EXPECT_EQ(vsim::callCount("GattSession.Close"), 3);
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.Close"), 3);
}

}  // namespace
}  // namespace host
