// Session monitoring: the handlers, their events byte by byte, the lost
// connection, the PDU size, and the 32-bit library's registration at connect.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/connection_fixture.hpp"
#include "support/little_endian_bytes.hpp"

namespace host {
namespace {

using host::appendLittleEndian;

// Checks session monitoring from both ends: the simulator changes the PDU size, the status or the
// link, and the tests compare the resulting events, return codes and log lines. Expected messages
// are built byte by byte by two helpers, so a change in field order or width shows up at once.
// Handlers run on runtime threads, so the work must settle before the queues are read. The last
// three tests let host calls and handlers overlap, and accept only the answers that a given
// interleaving can produce. The 32-bit library already registers a status handler at connect,
// which is why several expectations depend on isX86Library.
std::vector<uint8_t> sessionMessage(int32_t type, uint64_t address, int32_t error, int32_t status,
                                    const std::string& text) {
    std::vector<uint8_t> m;
    // A negative type travels as its two's complement: -7 becomes the bytes F9 FF FF FF.
    appendLittleEndian(m, static_cast<uint32_t>(type), 4);
    // The length leaves out the type and itself. It counts address, error, status and text length
    // (20 bytes) plus the text with its closing zero, so a text of 10 characters gives 31.
    appendLittleEndian(m, 8 + 4 + 4 + 4 + text.size() + 1, 4);
    appendLittleEndian(m, address, 8);
    appendLittleEndian(m, static_cast<uint32_t>(error), 4);
    appendLittleEndian(m, static_cast<uint32_t>(status), 4);
    appendLittleEndian(m, text.size() + 1, 4);
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0);
    return m;
}

std::vector<uint8_t> pduMessage(uint64_t address, uint16_t size, const std::string& text) {
    std::vector<uint8_t> m;
    appendLittleEndian(m, 4, 4);
    // Same frame as a session message, but a 2-byte size replaces error and status: 14 fixed bytes
    // plus the text and its zero.
    appendLittleEndian(m, 8 + 2 + 4 + text.size() + 1, 4);
    appendLittleEndian(m, address, 8);
    appendLittleEndian(m, size, 2);
    appendLittleEndian(m, text.size() + 1, 4);
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0);
    return m;
}

// Events and error events, once the runtime's work has settled.
std::vector<EventMessage> settledEvents() {
    // Without this wait a handler could still be running, and an empty queue would not prove that
    // nothing was reported.
    vsim::quiesce();
    return drainEvents();
}
std::vector<EventMessage> settledErrorEvents() {
    vsim::quiesce();
    return drainErrorEvents();
}

using SessionTest = ConnectionTest;

TEST_F(SessionTest, ActivationNeedsAConnectedDevice) {
    EXPECT_EQ(lib().activateGATTSessionCallback(kPulse), -1);
    EXPECT_EQ(lib().getMaxPduSize(kPulse), -1);
    // These two calls answer -1 without logging, unlike discoverServices, which logs a line for a
    // device that is not connected.
    EXPECT_TRUE(LogCapture::lines().empty());
}

TEST_F(SessionTest, ActivationRegistersBothHandlersAndLogsThem) {
    connect(kPulse);
    // The difference is measured, not the total, because the 32-bit library already holds one
    // registration from the connect.
    const auto before = vsim::liveRegistrations();
    ASSERT_EQ(lib().activateGATTSessionCallback(kPulse), 1);
    EXPECT_EQ(vsim::liveRegistrations() - before, 2);
    const std::string tag = "NATIVE:activateGATTSessionCallback";
    EXPECT_TRUE(LogCapture::contains(
        4, tag, "Callback for GATT Session for device " + hex16(kPulse) + " set (SessionStatusChanged)"));
    EXPECT_TRUE(LogCapture::contains(
        4, tag, "Callback for GATT Session for device " + hex16(kPulse) + " set (PDUSizeChanged)"));
}

TEST_F(SessionTest, PduSizeChangeIsAnEventAndTheNewSize) {
    connect(kPulse, true);
    EXPECT_EQ(lib().getMaxPduSize(kPulse), 247);
    vsim::setMaxPduSize(kPulse, 100);
    const std::string text =
        "PDU size changed for BLE device " + defaultDeviceId(kPulse) + "/" + hex16(kPulse) + " changed to 100";
    auto events = settledEvents();
    ASSERT_EQ(events.size(), 1u);
    // Comparing whole byte vectors checks type, length, address, size and text in one step.
    EXPECT_EQ(events[0].bytes, pduMessage(kPulse, 100, text));
    EXPECT_TRUE(LogCapture::contains(2, "NATIVE:onPduSizeChanged", text));
    EXPECT_EQ(lib().getMaxPduSize(kPulse), 100);
}

TEST_F(SessionTest, ActiveStatusIsAnEventAndKeepsTheDevice) {
    connect(kPulse, true);
    vsim::setSessionStatus(kPulse, rt::GattSessionStatus::Active, rt::BluetoothError::Success);
    const std::string text = "BLE device " + defaultDeviceId(kPulse) + "/" + hex16(kPulse) + ", Gatt State 1, Error 0";
    auto events = settledEvents();
    // The 32-bit library also reports through the registration made at connect.
    ASSERT_EQ(events.size(), isX86Library() ? 2u : 1u);
    for (const auto& e : events) EXPECT_EQ(e.bytes, sessionMessage(3, kPulse, 0, 1, text));
    EXPECT_EQ(lib().getMaxPduSize(kPulse), 247);
    EXPECT_TRUE(settledErrorEvents().empty());
}

TEST_F(SessionTest, LinkLossDisconnectsAndRaisesConnectionLost) {
    connect(kPulse, true);
    vsim::linkLoss(kPulse, rt::BluetoothError::DeviceNotConnected);
    auto errors = settledErrorEvents();
    const std::string id = defaultDeviceId(kPulse);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(
        errors[0].bytes,
        sessionMessage(-7, kPulse, 3, 0, "BLE device " + id + "/" + hex16(kPulse) + " lost its connection, Error 3"));
    EXPECT_TRUE(LogCapture::contains(
        1, "NATIVE:onSessionStatusChanged",
        "Status of GATT Session for BLE device " + id + "/" + hex16(kPulse) + " changed to 0, Error 3"));
    // The handler has already removed the entry, so the host's call finds no device. The close
    // counts below stay at one because this call closes nothing again.
    EXPECT_EQ(lib().sendDisconnect(kPulse), -1) << "the handler disconnected it";
    EXPECT_EQ(vsim::callCount("GattSession.Close"), 1);
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.Close"), 1);
    // The 32-bit library's second registration (activation) was removed by
    // the teardown that the first (connect) ran: one report only.
    EXPECT_TRUE(settledEvents().empty());
}

TEST_F(SessionTest, StatusAtAScriptedTime) {
    connect(kEcho, true);
    vsim::scheduleSessionStatus(kEcho, rt::GattSessionStatus::Closed, rt::BluetoothError::OtherError,
                                std::chrono::milliseconds(5));
    std::vector<EventMessage> errors;
    waitFor(
        [&] {
            auto more = drainErrorEvents();
            // Draining empties the queue, so each poll has to keep what it took; otherwise the
            // event that ends the wait would be gone before the checks.
            errors.insert(errors.end(), more.begin(), more.end());
            return !errors.empty();
        },
        "the scripted link loss");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(readI32(errors[0].bytes, 0), -7);
    // Offset 16 is the error field, after type (4), length (4) and address (8); the 4 there is
    // OtherError.
    EXPECT_EQ(readI32(errors[0].bytes, 16), 4);
    EXPECT_EQ(lib().getMaxPduSize(kEcho), -1);
}

TEST_F(SessionTest, WithoutActivationOnlyThe32BitLibraryHears) {
    connect(kPulse);
    vsim::linkLoss(kPulse);
    vsim::quiesce();
    // The handler registered at connect disconnects the device by itself. Without such a handler
    // the entry outlives the link until the host calls sendDisconnect.
    if (isX86Library()) {
        EXPECT_EQ(settledErrorEvents().size(), 1u);
        EXPECT_EQ(lib().getMaxPduSize(kPulse), -1);
    } else {
        EXPECT_TRUE(settledErrorEvents().empty());
        EXPECT_EQ(lib().getMaxPduSize(kPulse), 247) << "still registered; the host disconnects it";
        EXPECT_EQ(lib().sendDisconnect(kPulse), 1);
    }
}

TEST_F(SessionTest, The32BitLibraryRegistersAtConnectAndNeverRemoves) {
    if (!isX86Library()) GTEST_SKIP();
    connect(kPulse);
    EXPECT_EQ(vsim::liveRegistrations(), 1);
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    EXPECT_EQ(vsim::callCount("GattSession.remove_SessionStatusChanged"), 1) << "only the stored token 0";
    // The handler added at connect is still attached when the session closes, as the one removal
    // did not name its token.
    EXPECT_EQ(vsim::calls("GattSession.Close").at(0).detail, "handlers=1");
}

TEST_F(SessionTest, FailuresAreCaught) {
    connect(kPulse);
    vsim::injectFault("GattSession.MaxPduSize", {});
    // -100 stands for a caught exception, apart from the -1 of a device that is not connected.
    EXPECT_EQ(lib().getMaxPduSize(kPulse), -100);
    EXPECT_TRUE(LogCapture::contains(0, "NATIVE:getMaxPduSize",
                                     "Error (Exception) occurred during getMaxPduSize for device " + hex16(kPulse)));
    vsim::clearFaults();

    // A registration made before the failure stays, and goes at disconnect.
    vsim::injectFault("GattSession.add_MaxPduSizeChanged", {});
    const auto before = vsim::liveRegistrations();
    EXPECT_EQ(lib().activateGATTSessionCallback(kPulse), -100);
    // The status handler is added before the PDU size handler, so exactly one new registration
    // exists when the second one fails.
    EXPECT_EQ(vsim::liveRegistrations() - before, 1);
    EXPECT_TRUE(LogCapture::contains(
        0, "NATIVE:activateGATTSessionCallback",
        "Error (Exception) occurred during activation of GATT session callback for device " + hex16(kPulse)));
    auto errors = drainErrorEvents();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
              "Unknown exception in getMaxPduSize");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[1].bytes.data() + 8)),
              "Unknown exception in activateGATTSessionCallback");
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    // Disconnecting removes the handler left by the failed activation, which gives 0; the 32-bit
    // library still has its connect registration, which gives 1.
    EXPECT_EQ(vsim::calls("GattSession.Close").at(0).detail, "handlers=" + std::to_string(isX86Library() ? 1 : 0));
}

// A lost connection and a host sendDisconnect at once: one of them
// disconnects, once; the host hears of a lost connection only when the
// notification won.
TEST_F(SessionTest, LinkLossRacingAHostDisconnect) {
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        connect(kEcho, true);
        std::thread loss([] { vsim::linkLoss(kEcho); });
        const int32_t host = lib().sendDisconnect(kEcho);
        loss.join();
        // Joining ends only the thread that dropped the link; the handler may still be running and
        // about to report.
        vsim::quiesce();
        auto errors = drainErrorEvents();
        // Status events of this round are thrown away so that they do not pile up over the rounds.
        drainEvents();
        ASSERT_TRUE(host == 1 || host == -1) << host;
        // The return code tells who won: 1 means the host disconnected and no loss may be
        // reported, -1 means the handler did and exactly one must be.
        EXPECT_EQ(errors.size(), host == 1 ? 0u : 1u) << "round " << round;
        // The call record runs on across rounds, so one close per round means a total of round +
        // 1.
        EXPECT_EQ(vsim::callCount("GattSession.Close"), round + 1) << "closed once";
        EXPECT_EQ(vsim::liveObjects("GattSession"), 0);
    }
}

// Host threads keep using a device while its link drops: every answer is one
// a connected or a disconnected device gives, and nothing is left behind.
TEST_F(SessionTest, LinkLossWhileHostThreadsUseTheDevice) {
    connect(kPulse, true);
    EventDrainer host;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> rounds{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < 3; ++i) {
        hosts.emplace_back([&] {
            while (!stop.load()) {
                const int32_t pdu = lib().getMaxPduSize(kPulse);
                const int32_t service = lib().checkService(kPulse, kBatteryService);
                const int32_t characteristic = lib().checkCharacteristic(kPulse, kBatteryService, kBatteryLevel, 2);
                // A call that took its snapshot before the teardown and meets
                // closed objects answers as for a device not connected.
                if (pdu != 247 && pdu != -1) ++unexpected;
                if (service != 1 && service != -2) ++unexpected;
                if (characteristic != 1 && characteristic != -3) ++unexpected;
                ++rounds;
            }
        });
    }
    // Thirty rounds show that the threads are already calling when the link drops; otherwise the
    // teardown might finish before any of them started.
    waitFor([&] { return rounds.load() >= 30; }, "the host threads to be busy");
    vsim::linkLoss(kPulse);
    // The threads are stopped only after the teardown shows, so they keep calling all the way
    // through it.
    waitFor([] { return lib().getMaxPduSize(kPulse) == -1; }, "the lost connection to be disconnected");
    stop = true;
    for (auto& t : hosts) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    size_t lost = 0;
    size_t caught = 0;
    for (auto& e : host.finish()) {
        // Each comparison adds 0 or 1, so the sums count lost connections and caught exceptions.
        lost += e.type == -7;
        caught += e.type == -1 || e.type == -2;
    }
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(caught, 0u) << "the disconnect is no failure";
}

// The registry from host threads (connecting, disconnecting, reading) and
// from runtime threads (the handlers of PDU-size and status changes) at once.
TEST_F(SessionTest, HandlersAndHostsShareTheRegistry) {
    EventDrainer host;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> waves{0};
    connect(kThermo, true);
    std::thread world([&] {
        // Alternating between 30 and 31 makes every wave a real change of size. The cast is needed
        // because the conditional expression yields an int.
        for (uint16_t size = 30; !stop.load(); size = static_cast<uint16_t>(size == 30 ? 31 : 30)) {
            vsim::setMaxPduSize(kEcho, size);
            vsim::setMaxPduSize(kThermo, size);
            vsim::setSessionStatus(kThermo, rt::GattSessionStatus::Active);
            vsim::quiesce();  // one wave of notifications at a time
            ++waves;
        }
    });
    // The reader accepts only 30 and 31 as sizes, so it must not start before the first wave has
    // replaced kEcho's initial 185.
    waitFor([&] { return waves.load() > 0; }, "the first wave of notifications");
    std::thread reader([&] {
        while (!stop.load()) {
            const int32_t pdu = lib().getMaxPduSize(kEcho);
            if (pdu != -1 && pdu != 30 && pdu != 31 && pdu != -100) ++unexpected;
        }
    });
    for (int round = 0; round < 30; ++round) {
        const int32_t connected = lib().connectToDevice(kEcho, 0);
        const int32_t activated = lib().activateGATTSessionCallback(kEcho);
        const int32_t disconnected = lib().sendDisconnect(kEcho);
        // Only this thread connects and disconnects kEcho and its link never drops, so every round
        // has to answer 3, 1 and 1.
        if (connected != 3 || activated != 1 || disconnected != 1) ++unexpected;
    }
    stop = true;
    world.join();
    reader.join();
    EXPECT_EQ(unexpected.load(), 0);
    size_t thermoPduEvents = 0;
    for (const auto& e : host.finish()) {
        if (e.type != 3 && e.type != 4) continue;
        const uint64_t address = readU64(e.bytes, 8);
        EXPECT_TRUE(address == kEcho || address == kThermo) << hex16(address);
        // kThermo stays connected and activated throughout, so it must have produced at least one
        // PDU event. kEcho's events depend on timing and are checked only for their address.
        thermoPduEvents += e.type == 4 && address == kThermo;
    }
    EXPECT_GE(thermoPduEvents, 1u);
}

}  // namespace
}  // namespace host
