// Where the two deliverables differ around a connection: the OS version test
// and parameter request, who registers for session status and how often a
// change is reported, how the handlers find the address, and a lost
// connection seen by several registrations at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"
#include "support/x86_variant.hpp"

namespace {

// Must match the address string in worldWithOneDevice and the sixteen hex digits in the connect
// log line checked below; changing one alone breaks the connect or that check.
constexpr uint64_t kAddress = 0x0000A1B2C3D4E5F6;
// Types 3 and 4 are read through drainEvents, -7 through drainErrorEvents, so a test that expects
// both kinds has to drain two queues.
constexpr int32_t kSessionStatusChanged = 3;
constexpr int32_t kPduSizeChanged = 4;
constexpr int32_t kConnectionLost = -7;

// The JSON is spliced from raw pieces around one bare true or false, so the two worlds differ in
// nothing but classicDevice.
std::string worldWithOneDevice(bool classicDevice) {
    return std::string(R"({"radios": [{"kind": "Bluetooth", "state": "On"}],
        "devices": [{"name": "D", "address": "0x0000A1B2C3D4E5F6", "maxPduSize": 247, "classicDevice": )") +
           (classicDevice ? "true" : "false") + R"(,
          "services": [{"uuid": "180F", "characteristics": [{"uuid": "2A19", "properties": ["Read"], "value": "64"}]}]}]})";
}

// SetUp has already connected the device when a test body starts. Tests that loop or need another
// world call connectIn again, which closes the earlier connection first.
class DeliverableSession : public ::testing::Test {
protected:
    void SetUp() override { connectIn(worldWithOneDevice(true)); }
    // The order matters: closing may still leave deliveries under way, quiesce waits for them, and
    // only then do the drains leave both queues empty for the next test.
    void TearDown() override {
        host::lib().closeNative();
        vsim::quiesce();
        host::drainEvents();
        host::drainErrorEvents();
    }

    // The OS build is set before connectToDevice because the version test runs during the connect.
    // A failed ASSERT here returns from this helper only, not from the test that called it.
    static void connectIn(const std::string& world) {
        host::lib().closeNative();
        host::freshScanningWorld(world);
        vsim::setOsBuild(22631);
        ASSERT_EQ(host::lib().connectToDevice(kAddress, 0), 3);
    }
    // Repeated calls for the same address must each return 1 as well. With 0 times, only what the
    // connect itself registered remains.
    static void activate(int times) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(host::lib().activateGATTSessionCallback(kAddress), 1);
    }
    // Takes the vector by value so that matches can be moved out of it; a caller that passes a
    // named vector keeps its own and can filter it again for another type.
    static std::vector<host::EventMessage> eventsOfType(std::vector<host::EventMessage> all, int32_t type) {
        std::vector<host::EventMessage> out;
        for (auto& e : all)
            if (e.type == type) out.push_back(std::move(e));
        return out;
    }
};

// The counts and log lines come from the connect in SetUp.
TEST_F(DeliverableSession, OnlyTheStandardLibraryTestsTheVersionAndRequestsParameters) {
    const bool requests = host::expectations().requestsConnectionParameters;
    EXPECT_EQ(vsim::callCount("VerifyVersionInfoW"), requests ? 1 : 0);
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.RequestPreferredConnectionParameters"), requests ? 1 : 0);
    const char* tag = "NATIVE:connectToDevice";
    EXPECT_EQ(host::LogCapture::contains(2, tag, "Will request connection parameters"), requests);
    EXPECT_EQ(host::LogCapture::contains(2, tag, "Requested preferred BLE connection parameters (Windows 11+)."),
              requests);
    // Expected of both libraries, which also shows that the capture works where the two lines
    // above must be absent.
    EXPECT_TRUE(host::LogCapture::contains(2, tag, "BLE device 0000A1B2C3D4E5F6 was successfully connected"));
}

TEST_F(DeliverableSession, ConnectRegistersForSessionStatusOnlyInTheX86Library) {
    EXPECT_EQ(vsim::callCount("GattSession.add_SessionStatusChanged"),
              host::expectations().registersSessionStatusAtConnect ? 1 : 0);
    EXPECT_EQ(vsim::callCount("GattSession.add_MaxPduSizeChanged"), 0);
}

TEST_F(DeliverableSession, AStatusChangeIsReportedOncePerRegistration) {
    // Each round reconnects, so registrations of the previous round do not add to the count.
    for (int activateCalls : {0, 1, 2}) {
        SCOPED_TRACE("activateGATTSessionCallback called " + std::to_string(activateCalls) + " times");
        connectIn(worldWithOneDevice(true));
        activate(activateCalls);
        // Discards whatever connecting and activating queued, leaving only the change made next.
        host::drainEvents();
        vsim::setSessionStatus(kAddress, rt::GattSessionStatus::Active);
        // Waits for every registration's delivery, so the single drain below would also show a
        // surplus report.
        vsim::quiesce();
        const auto reports = eventsOfType(host::drainEvents(), kSessionStatusChanged);
        ASSERT_EQ(reports.size(), static_cast<size_t>(host::sessionStatusReportsPerChange(activateCalls)));
        for (const auto& e : reports) {
            // The address fills bytes 8 to 15, the error 16 to 19, and the status starts at 20.
            EXPECT_EQ(host::readU64(e.bytes, 8), kAddress);
            EXPECT_EQ(host::readI32(e.bytes, 16), 0) << "error";
            EXPECT_EQ(host::readI32(e.bytes, 20), 1) << "status Active";
        }
        EXPECT_EQ(host::lib().getMaxPduSize(kAddress), 247) << "still connected";
    }
}

TEST_F(DeliverableSession, HandlersFindTheAddressTheDeliverablesWay) {
    // The x86 library asks the classic device class for the address once per
    // session, at connect; the standard one records it in its index at
    // activation. No notification asks the runtime.
    EXPECT_EQ(vsim::callCount("BluetoothDevice.FromIdAsync"), host::expectations().keepsDeviceIdIndex ? 0 : 1);
    activate(1);
    // Wipes the lookup counted above, so that the zero below speaks for the notifications alone.
    vsim::clearCalls();
    host::LogCapture::clear();
    vsim::setSessionStatus(kAddress, rt::GattSessionStatus::Active);
    // 100 differs from the 247 of the world, so the value read back can only come from this
    // change.
    vsim::setMaxPduSize(kAddress, 100);
    vsim::quiesce();
    const bool index = host::expectations().keepsDeviceIdIndex;
    EXPECT_EQ(vsim::callCount("BluetoothDevice.FromIdAsync"), 0);
    const auto lineOfTheIndexPath = [](const host::LogLine& l) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        return l.message.rfind("Status of a GATT Session of device ", 0) == 0;
    };
    bool sawIndexLine = false;
    for (const auto& l : host::LogCapture::lines()) sawIndexLine = sawIndexLine || lineOfTheIndexPath(l);
    EXPECT_EQ(sawIndexLine, index);
    // Draining empties the queue, so the result is kept for both types.
    const auto events = host::drainEvents();
    EXPECT_EQ(eventsOfType(events, kSessionStatusChanged).size(),
              static_cast<size_t>(host::sessionStatusReportsPerChange(1)));
    ASSERT_EQ(eventsOfType(events, kPduSizeChanged).size(), 1u);
    EXPECT_EQ(host::readU16(eventsOfType(events, kPduSizeChanged)[0].bytes, 16), 100);
}

// The platform may answer no classic device for an LE device's id. The x86
// library then says so at level 1 when it connects, and its handlers report
// for the address it connected: status and PDU changes, and a lost
// connection.
TEST_F(DeliverableSession, NoClassicDeviceForTheIdIsLoggedAndTheSessionsConnectionReported) {
    // SetUp connected in a world with a classic device; its lines are dropped before the connect
    // that is tested.
    host::LogCapture::clear();
    connectIn(worldWithOneDevice(false));
    const bool x86 = !host::expectations().keepsDeviceIdIndex;
    size_t noDeviceLines = 0;
    for (const auto& l : host::LogCapture::linesWithTag("NATIVE:connectToDevice"))
        if (l.level == 1 && l.message.rfind("No Bluetooth device for device id ", 0) == 0) ++noDeviceLines;
    EXPECT_EQ(noDeviceLines, x86 ? 1u : 0u);
    activate(1);
    host::drainEvents();
    host::LogCapture::clear();
    // Compared with an earlier reading instead of zero, so failures from before this point do not
    // count.
    const int64_t absorbedBefore = vsim::absorbedHandlerFailures();
    vsim::setSessionStatus(kAddress, rt::GattSessionStatus::Active);
    vsim::setMaxPduSize(kAddress, 100);
    vsim::quiesce();
    EXPECT_EQ(vsim::absorbedHandlerFailures(), absorbedBefore) << "no handler failed";

    const auto events = host::drainEvents();
    const auto reports = eventsOfType(events, kSessionStatusChanged);
    ASSERT_EQ(reports.size(), static_cast<size_t>(host::sessionStatusReportsPerChange(1)));
    for (const auto& e : reports) EXPECT_EQ(host::readU64(e.bytes, 8), kAddress);
    const auto pdu = eventsOfType(events, kPduSizeChanged);
    ASSERT_EQ(pdu.size(), 1u);
    EXPECT_EQ(host::readU64(pdu[0].bytes, 8), kAddress);
    EXPECT_EQ(host::readU16(pdu[0].bytes, 16), 100);

    // Comes last because it ends the connection that the status and PDU changes needed.
    vsim::linkLoss(kAddress, rt::BluetoothError::DeviceNotConnected);
    vsim::quiesce();
    const auto lost = eventsOfType(host::drainErrorEvents(), kConnectionLost);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(host::readU64(lost[0].bytes, 8), kAddress);
    EXPECT_EQ(host::lib().sendDisconnect(kAddress), -1) << "no longer registered";
}

TEST_F(DeliverableSession, ALostConnectionSeenByEveryRegistrationDisconnectsOnce) {
    // Starting at 1 gives both libraries a session status registration; with 0 the standard one
    // would have none.
    for (int activateCalls : {1, 2}) {
        SCOPED_TRACE("activateGATTSessionCallback called " + std::to_string(activateCalls) + " times");
        connectIn(worldWithOneDevice(true));
        activate(activateCalls);
        host::drainEvents();
        host::drainErrorEvents();
        // Keeps the calls made by connectIn, including its closing of the previous round, out of
        // the Close counts below.
        vsim::clearCalls();

        vsim::linkLoss(kAddress, rt::BluetoothError::DeviceNotConnected);
        vsim::quiesce();

        const auto lost = eventsOfType(host::drainErrorEvents(), kConnectionLost);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(host::readU64(lost[0].bytes, 8), kAddress);
        EXPECT_EQ(host::readI32(lost[0].bytes, 16), 3) << "DeviceNotConnected";
        EXPECT_EQ(host::readI32(lost[0].bytes, 20), 0) << "Closed";
        // Several registrations see the same loss, but only one may tear down: a second Close of
        // either object would make the count 2.
        EXPECT_EQ(vsim::callCount("BluetoothLEDevice.Close"), 1);
        EXPECT_EQ(vsim::callCount("GattSession.Close"), 1);
        EXPECT_EQ(host::lib().sendDisconnect(kAddress), -1) << "no longer registered";
        // The ordinary queue was drained before the loss, so a status event found here would stem
        // from it.
        EXPECT_TRUE(eventsOfType(host::drainEvents(), kSessionStatusChanged).empty())
            << "the registrations that did not disconnect report nothing";
    }
}

}  // namespace
