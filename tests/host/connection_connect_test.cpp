// connectToDevice: every result code, the session setup, the connection
// parameters behind the version test, and connecting again.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/radios.hpp>

#include "support/connection_fixture.hpp"

namespace host {
namespace {

using ::testing::ElementsAre;

// Calls connectToDevice against a simulated Bluetooth stack and judges it by its result, the
// captured log lines, the queued error events and the operations the simulator recorded. The
// simulator's radios, OS build, latency and faults are shared state, so a test sets them before
// the connect they are meant to change. A stored connection is recognised from outside:
// getMaxPduSize answers a size for it and -1 when there is none. Tables of cases cover the result
// codes, the radio gate and the OS builds, while single tests follow the log order, a repeated
// connect, a reconnect and a race between threads.
constexpr const char* kTag = "NATIVE:connectToDevice";

// Devices that fail the connection at one step.
constexpr uint64_t kNoDeviceId = 0x0000A1A1A1A1A1A1;
// Both addresses are repeated as text in the JSON of SetUp. Changing only one of the two places
// would make the lookup miss the device, so its row could no longer reach the -5 or -6 it expects.
constexpr uint64_t kNoSession = 0x0000B2B2B2B2B2B2;

class ConnectTest : public ConnectionTest {
protected:
    // The base setup runs first and the records are cleared last, so that calls and log lines made
    // while preparing do not enter the exact counts and line lists compared later.
    void SetUp() override {
        ConnectionTest::SetUp();
        // Each device lacks one thing: the first is found but has no Bluetooth device ID, the
        // second has an ID but yields no session. Connecting therefore stops at two successive
        // steps.
        addDevices(R"([{"name": "no id", "address": "0x0000A1A1A1A1A1A1", "bluetoothDeviceId": false},
                       {"name": "no session", "address": "0x0000B2B2B2B2B2B2", "session": false}])");
        vsim::clearCalls();
        LogCapture::clear();
    }
};

struct CodeCase {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters and digits.
    const char* name;
    uint64_t address;
    const char* fault;  // operation made to fail, or null
    // Read only when fault is set. Rows without a fault still give a value, because the rows are
    // filled by position.
    vsim::FaultKind kind;
    int32_t expected;
    LogLine line;            // the line that tells why
    const char* errorEvent;  // the guard's message, or null
};

// GoogleTest finds this overload through the argument's type and prints the case name in its
// output instead of the raw bytes of the struct.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class ConnectCodes : public ConnectTest, public ::testing::WithParamInterface<CodeCase> {};

// One body serves success and failure: result, log line, error event and stored state are all
// derived from the row. For kNoSession, for example, it expects -6, the session line, no error
// event, no PDU size and -1 from sendDisconnect.
TEST_P(ConnectCodes, ReturnsItsCodeAndStoresOnlyAConnection) {
    const auto& c = GetParam();
    // The fault has to be in place before the call below, since it acts on an operation that
    // connectToDevice itself makes.
    if (c.fault) vsim::injectFault(c.fault, {c.kind, rt::hr::device_not_connected, 0, 1});
    EXPECT_EQ(lib().connectToDevice(c.address, 0), c.expected);
    EXPECT_TRUE(LogCapture::contains(c.line.level, c.line.tag, c.line.message)) << c.line.message;

    auto errors = drainErrorEvents();
    if (c.errorEvent) {
        // Stops the test here on a wrong count, because the next two lines index the first event.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].type, -2);
        // The text starts at byte 8 of the event and is read up to its zero byte, so the
        // comparison relies on the message being terminated.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)), c.errorEvent);
    } else {
        EXPECT_TRUE(errors.empty());
    }
    // Stored exactly when connected: a stored device answers its PDU size.
    EXPECT_EQ(lib().getMaxPduSize(c.address) >= 0, c.expected == 3);
    if (c.expected != 3) {
        // sendDisconnect answers -1 when nothing is stored for the address. It runs before the
        // closes are counted, so an entry stored by mistake would be torn down here and show up in
        // that count as well.
        EXPECT_EQ(lib().sendDisconnect(c.address), -1);
        EXPECT_EQ(vsim::callCount("GattSession.Close") + vsim::callCount("BluetoothLEDevice.Close"), 0)
            << "an early return releases what it obtained, it does not close it";
    }
}

const auto address = [](uint64_t a) { return hex16(a); };

// The negative codes come about in two ways. -4, -5 and -6 are ordinary outcomes that leave a log
// line but no error event, while -100 means an exception was caught and also queues one. The event
// text separates two guarded steps: a failed or cancelled lookup names "get device information",
// and a failure of the device ID, the session or its status names "establish GATT session".
INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectCodes,
    ::testing::Values(
        CodeCase{"connected",
                 kPulse,
                 nullptr,
                 vsim::FaultKind::Fail,
                 3,
                 {2, kTag, "BLE device " + address(kPulse) + " was successfully connected"},
                 nullptr},
        CodeCase{"unknownAddress",
                 kNowhere,
                 nullptr,
                 vsim::FaultKind::Fail,
                 -4,
                 {1, kTag, "No device with BLE Address " + address(kNowhere) + " found"},
                 nullptr},
        CodeCase{"advertiserOnly",
                 kBeacon,
                 nullptr,
                 vsim::FaultKind::Fail,
                 -4,
                 {1, kTag, "No device with BLE Address " + address(kBeacon) + " found"},
                 nullptr},
        CodeCase{"noBluetoothDeviceId",
                 kNoDeviceId,
                 nullptr,
                 vsim::FaultKind::Fail,
                 -5,
                 {3, kTag, "Bluetooth Device ID for Device " + address(kNoDeviceId) + " is not available"},
                 nullptr},
        CodeCase{"noSession",
                 kNoSession,
                 nullptr,
                 vsim::FaultKind::Fail,
                 -6,
                 {0, kTag, "GATT Session for device " + address(kNoSession) + " could not be established"},
                 nullptr},
        CodeCase{"deviceLookupFails",
                 kPulse,
                 "BluetoothLEDevice.FromBluetoothAddressAsync",
                 vsim::FaultKind::Fail,
                 -100,
                 {0, kTag, "Error (Exception) occurred during connection to " + address(kPulse)},
                 "Unknown exception in connectToDevice (get device information)"},
        CodeCase{"deviceLookupCancelled",
                 kPulse,
                 "BluetoothLEDevice.FromBluetoothAddressAsync",
                 vsim::FaultKind::Cancel,
                 -100,
                 {0, kTag, "Error (Exception) occurred during connection to " + address(kPulse)},
                 "Unknown exception in connectToDevice (get device information)"},
        CodeCase{"deviceIdFails",
                 kPulse,
                 "BluetoothLEDevice.BluetoothDeviceId",
                 vsim::FaultKind::Fail,
                 -100,
                 {0, kTag, "Error (Exception) occurred during connecttion to " + address(kPulse)},
                 "Unknown exception in connectToDevice (establish GATT session)"},
        CodeCase{"sessionFails",
                 kPulse,
                 "GattSession.FromDeviceIdAsync",
                 vsim::FaultKind::Fail,
                 -100,
                 {0, kTag, "Error (Exception) occurred during connecttion to " + address(kPulse)},
                 "Unknown exception in connectToDevice (establish GATT session)"},
        CodeCase{"sessionStatusFails",
                 kPulse,
                 "GattSession.SessionStatus",
                 vsim::FaultKind::Fail,
                 -100,
                 {0, kTag, "Error (Exception) occurred during connecttion to " + address(kPulse)},
                 "Unknown exception in connectToDevice (establish GATT session)"}),
    [](const ::testing::TestParamInfo<CodeCase>& p) { return std::string(p.param.name); });

struct RadioCase {
    const char* name;
    // Replaces the simulator's radios for the test. A list without a Bluetooth entry stands for a
    // machine that has none, even if another radio is present.
    std::vector<vsim::RadioSpec> radios;
    int32_t expected;
};

void PrintTo(const RadioCase& c, std::ostream* os) { *os << c.name; }

class RadioGate : public ConnectTest, public ::testing::WithParamInterface<RadioCase> {};

// The gate's status is passed on unchanged as the result and repeated in the log line. The row
// {kBluetooth, 2, 1} gives -2 and the text "Bluetooth is not available: -2". A status of 0 is a
// refusal too, since a new connection is reported as 3.
TEST_P(RadioGate, ReturnsTheRadioStatusBeforeAnyDeviceCall) {
    vsim::setRadios(GetParam().radios);
    EXPECT_EQ(lib().connectToDevice(kPulse, 0), GetParam().expected);
    EXPECT_TRUE(LogCapture::contains(1, kTag, "Bluetooth is not available: " + std::to_string(GetParam().expected)));
    // The count of zero proves the order of steps: the radio check ends the call before a device
    // is looked up.
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.FromBluetoothAddressAsync"), 0);
    EXPECT_EQ(lib().getMaxPduSize(kPulse), -1);
}

// The radio rows hold plain numbers, so the enum values are converted once here.
constexpr int32_t kBluetooth = static_cast<int32_t>(rt::RadioKind::Bluetooth);
constexpr int32_t kWiFi = static_cast<int32_t>(rt::RadioKind::WiFi);

INSTANTIATE_TEST_SUITE_P(States, RadioGate,
                         ::testing::Values(RadioCase{"off", {{kBluetooth, 2, 1}}, -2},
                                           RadioCase{"disabled", {{kBluetooth, 3, 1}}, -3},
                                           RadioCase{"unknown", {{kBluetooth, 0, 1}}, 0},
                                           RadioCase{"noBluetoothRadio", {{kWiFi, 1, 1}}, -1}),
                         [](const ::testing::TestParamInfo<RadioCase>& p) { return std::string(p.param.name); });

TEST_F(ConnectTest, AFailingRadioGateIsCaught) {
    // Listing the radios fails, which is a different path from the cases above, where the listing
    // works and reports an unusable state. The result is the same -100 as for later exceptions, so
    // only the log line and the event text tell that the Bluetooth check was the step that failed.
    vsim::injectFault("Radio.GetRadiosAsync", {});
    EXPECT_EQ(lib().connectToDevice(kPulse, 0), -100);
    EXPECT_TRUE(LogCapture::contains(0, kTag, "Error (Exception) occurred checking Bluetooth for " + hex16(kPulse)));
    auto errors = drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
              "Unknown exception in connectToDevice (check Bluetooth)");
    EXPECT_EQ(vsim::callCount("BluetoothLEDevice.FromBluetoothAddressAsync"), 0);
}

// Every line of a connection, in the order of its steps. The 32-bit library
// makes no version test and so has none of the parameter lines.
TEST_F(ConnectTest, ASuccessfulConnectLogsEveryStepInOrder) {
    const std::string device = hex16(kPulse);
    std::vector<LogLine> expected = {
        {3, kTag, "Trying to connect Device " + device},
        {3, kTag, "Search for Information for Device " + device},
        {3, kTag, "Device Information for Device " + device + " stored in device map"},
        {3, kTag, "connectToDevice: Getting Bluetooth Device ID for Device " + device},
        {3, kTag, "Establishing GATT session for Device " + device},
        {3, kTag,
         "GATT Session for device " + device +
             " established, Session Status 1, canMaintainConnection 1, MaintainConnection 1"},
    };
    // No OS build is set in this test, so the two lines depend on the simulator's default build
    // being one that gets the parameter request.
    if (!isX86Library()) {
        expected.push_back({2, kTag, "Will request connection parameters"});
        expected.push_back({2, kTag, "Requested preferred BLE connection parameters (Windows 11+)."});
    }
    // Appended after the optional lines so that it stays last. The list then has seven lines for
    // the 32-bit library and nine otherwise.
    expected.push_back({2, kTag, "BLE device " + device + " was successfully connected"});
    EXPECT_EQ(lib().connectToDevice(kPulse, 0), 3);
    // Compares the whole list, so an added, missing or moved line under this tag fails the test.
    // Lines under other tags are left out.
    EXPECT_EQ(LogCapture::linesWithTag(kTag), expected);
}

TEST_F(ConnectTest, SecondConnectLeavesTheStoredEntryAlone) {
    connect(kPulse);
    // Taken after the first connect, which already opened a session. The second connect must leave
    // the number as it is.
    const auto sessionsBefore = vsim::callCount("GattSession.FromDeviceIdAsync");
    LogCapture::clear();
    EXPECT_EQ(lib().connectToDevice(kPulse, 1), 2);
    EXPECT_EQ(vsim::callCount("GattSession.FromDeviceIdAsync"), sessionsBefore);
    // Checks the lines of all tags, not only kTag: after finding the stored entry the call must
    // stop without searching or logging anything further.
    EXPECT_THAT(LogCapture::lines(),
                ElementsAre(LogLine{3, kTag, "Trying to connect Device " + hex16(kPulse)},
                            LogLine{3, kTag, "Device " + hex16(kPulse) + " is already connected"}));
}

TEST_F(ConnectTest, KeepsTheConnectionUpWhenTheSessionCan) {
    addDevices(R"([{"address": "0x0000C3C3C3C3C3C3", "canMaintainConnection": false}])");
    connect(kPulse);
    connect(0x0000C3C3C3C3C3C3);
    // Two connects but one recorded put: the session that reports canMaintainConnection 0 is left
    // alone instead of being sent false. The two log lines below tie each outcome to its device.
    auto puts = vsim::calls("GattSession.put_MaintainConnection");
    ASSERT_EQ(puts.size(), 1u) << "only the session that can maintain its connection is asked to";
    EXPECT_EQ(puts[0].detail, "value=true");
    EXPECT_TRUE(
        LogCapture::contains(3, kTag,
                             "GATT Session for device " + hex16(kPulse) +
                                 " established, Session Status 1, canMaintainConnection 1, MaintainConnection 1"));
    EXPECT_TRUE(LogCapture::contains(3, kTag,
                                     "GATT Session for device 0000C3C3C3C3C3C3"
                                     " established, Session Status 1, canMaintainConnection 0, MaintainConnection 0"));
}

struct VersionCase {
    uint32_t osBuild;
    // The outcome for a library that has the version test. The test body combines it with
    // isX86Library, so the table stays the same for both.
    bool requests;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << "build " << c.osBuild; }

class ConnectionParameters : public ConnectTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ConnectionParameters, AreRequestedFromWindows11On) {
    // Must come before the connect, because the build is examined while connecting.
    vsim::setOsBuild(GetParam().osBuild);
    connect(kPulse);
    auto requests = vsim::calls("BluetoothLEDevice.RequestPreferredConnectionParameters");
    // For build 21999 the 64-bit library makes no request, so asked is false and declined is true.
    // The 32-bit library makes none for any build and logs neither outcome, so both are false.
    const bool expectRequest = GetParam().requests && !isX86Library();
    ASSERT_EQ(requests.size(), expectRequest ? 1u : 0u);
    if (expectRequest) {
        EXPECT_EQ(requests[0].detail, "ThroughputOptimized");
    }
    // Needs both lines, the announcement and the success. A request that was announced but failed
    // would not count as asked.
    const bool asked = LogCapture::contains(2, kTag, "Will request connection parameters") &&
                       LogCapture::contains(2, kTag, "Requested preferred BLE connection parameters (Windows 11+).");
    const bool declined =
        LogCapture::contains(2, kTag, "Preferred connection parameters not supported on this Windows version.");
    EXPECT_EQ(asked, expectRequest);
    EXPECT_EQ(declined, !GetParam().requests && !isX86Library()) << "the 32-bit library has no version test";
}

// 22000 and 21999 lie on either side of the limit, so a comparison that is off by one fails in one
// of these two rows.
INSTANTIATE_TEST_SUITE_P(OsBuilds, ConnectionParameters,
                         ::testing::Values(VersionCase{22631, true}, VersionCase{22000, true},
                                           VersionCase{21999, false}, VersionCase{19045, false}),
                         [](const ::testing::TestParamInfo<VersionCase>& p) {
                             return "build" + std::to_string(p.param.osBuild);
                         });

TEST_F(ConnectTest, ARejectedParameterRequestStillConnects) {
    if (isX86Library()) GTEST_SKIP() << "the 32-bit library makes no parameter request";
    vsim::injectFault("BluetoothLEDevice.RequestPreferredConnectionParameters", {});
    connect(kPulse);
    EXPECT_TRUE(LogCapture::contains(1, kTag, "Could not set preferred connection parameters."));
    // Only the success line has to be missing. The announcement is written before the request and
    // says nothing about its outcome.
    EXPECT_FALSE(LogCapture::contains(2, kTag, "Requested preferred BLE connection parameters (Windows 11+)."));
    EXPECT_TRUE(drainErrorEvents().empty()) << "the optional request does not go through the guard";
}

TEST_F(ConnectTest, ReconnectingUsesFreshObjects) {
    connect(kPulse, true);
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    // Closing and releasing are checked apart. A session that was closed but still referenced
    // would pass this line and fail the next.
    EXPECT_EQ(vsim::openSessions(kPulse), 0);
    EXPECT_EQ(vsim::liveObjects("GattSession"), 0) << "the closed session is released with the entry";

    connect(kPulse, true);
    EXPECT_EQ(vsim::openSessions(kPulse), 1);
    // A closed object would fail these with the closed-object result.
    EXPECT_EQ(lib().getMaxPduSize(kPulse), 247);
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), 1);
    EXPECT_EQ(lib().discoverServices(kPulse, 1), 1);
    EXPECT_TRUE(drainErrorEvents().empty());

    vsim::linkLoss(kPulse);
    // The loss is handled asynchronously, so the test polls until the entry is gone. Connecting
    // earlier could still find the old entry and return 2.
    waitFor([] { return lib().getMaxPduSize(kPulse) == -1; }, "the lost connection to be disconnected");
    connect(kPulse, true);
    EXPECT_EQ(lib().getMaxPduSize(kPulse), 247);
    // Three sessions were opened. The first was closed by sendDisconnect and the second after the
    // link loss, while the third is still open.
    EXPECT_EQ(vsim::callCount("GattSession.Close"), 2) << "each session closed once";
}

// All threads may find the device missing and start building a connection, but just one may store
// its result. The others must give up what they built and report 2, as if the device had been
// connected beforehand.
TEST_F(ConnectTest, ConcurrentConnectsStoreOneConnection) {
    constexpr int kThreads = 6;
    // Slows the device's operations so that the threads are likely to overlap between looking for
    // a stored entry and storing one.
    vsim::setDeviceLatency(kEcho, std::chrono::microseconds(300));
    std::atomic<int> connected{0}, already{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            const int32_t result = lib().connectToDevice(kEcho, 0);
            // Any other result raises neither counter, so an error in one thread shows up as a
            // wrong total. The six calls must split into one 3 and five 2s.
            if (result == 3) ++connected;
            if (result == 2) ++already;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(connected.load(), 1);
    EXPECT_EQ(already.load(), kThreads - 1);
    vsim::quiesce();
    EXPECT_EQ(vsim::openSessions(kEcho), 1) << "the sessions of the connections not stored are released";
}

}  // namespace
}  // namespace host
