// Faults of the simulated runtime as a test script meets them: names that
// cannot be misspelt, and hangs whose release is never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_rt/activation.hpp>
#include <vostrel_rt/bluetooth.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/connection_fixture.hpp"
#include "support/host_library.hpp"

namespace {

constexpr const char* kRadioOnWorld = R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})";

std::vector<std::string> namesThroughTheCApi() {
    std::vector<std::string> names;
    for (int64_t i = 0; i < vsim_operation_count(); ++i) names.emplace_back(vsim_operation_name(i));
    return names;
}

TEST(SimFaultNames, UnknownNamesAreRefusedWithTheClosestKnownOnes) {
    struct Case {
        const char* name;
        const char* closest;
    };
    const std::vector<Case> cases{
        {"GattCharacteristic.ReadValueAsyc", "GattCharacteristic.ReadValueAsync"},
        {"Radio.GetRadioAsync", "Radio.GetRadiosAsync"},
        {"radio.kind", "Radio.Kind"},
        {"GattSession.Maxpdusize", "GattSession.MaxPduSize"},
        {"", "Radio.Kind"},
    };
    host::freshScanningWorld(kRadioOnWorld);
    for (const auto& c : cases) {
        EXPECT_EQ(vsim_inject_fault(c.name, 0, rt::hr::fail, 0, -1), -1) << c.name;
        const std::string error = vsim_last_error();
        EXPECT_NE(error.find(std::string("'") + c.name + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.closest), std::string::npos) << error;
        try {
            vsim::injectFault(c.name, {});
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
    EXPECT_EQ(host::lib().checkBluetooth(), 1) << "a refused fault arms nothing";
}

// The C API takes exactly the kinds of the list: each one arms, anything
// else arms nothing.
TEST(SimFaultKinds, TheCApiTakesTheListedKindsOnly) {
    host::freshScanningWorld(kRadioOnWorld);
    struct Case {
        int kind;
        int result;
    };
    const std::vector<Case> cases{
        {VSIM_FAULT_FAIL, 0}, {VSIM_FAULT_CANCEL, 0}, {VSIM_FAULT_HANG, 0}, {-1, -1}, {99, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vsim_inject_fault("Radio.GetRadiosAsync", c.kind, rt::hr::fail, 0, 1), c.result) << c.kind;
        vsim::clearFaults();
    }
    EXPECT_EQ(host::lib().checkBluetooth(), 1) << "a refused kind arms nothing";
}

TEST(SimFaultNames, EveryListedNameIsAcceptedAndBothApisListTheSame) {
    const auto names = namesThroughTheCApi();
    EXPECT_EQ(names, vsim::operationNames());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(vsim_operation_name(-1), nullptr);
    EXPECT_EQ(vsim_operation_name(vsim_operation_count()), nullptr);
    for (const auto& name : names) EXPECT_EQ(vsim_inject_fault(name.c_str(), 0, rt::hr::fail, 0, 1), 0) << name;
    vsim::clearFaults();
}

// The table of names is written by hand beside the runtime's code: a road
// through every export shows an operation that was added without its name.
class SimFaultNamesOnARoad : public host::ConnectionTest {};

TEST_F(SimFaultNamesOnARoad, EveryOperationTheLibraryCallsCanBeFaulted) {
    vsim::clearCalls();
    ASSERT_EQ(host::lib().checkBluetooth(), 1);
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    ASSERT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    connect(host::kPulse, true);
    EXPECT_EQ(host::lib().checkCharacteristic(host::kPulse, host::kHeartRateService, host::kHeartRateMeasurement, 0),
              1);
    uint8_t value[8];
    size_t received = 0;
    EXPECT_EQ(host::lib().readCharacteristic(host::kPulse, host::kBatteryService, host::kBatteryLevel, sizeof value,
                                             value, &received),
              1);
    EXPECT_EQ(
        host::lib().watchCharacteristicChanges(host::kPulse, host::kHeartRateService, host::kHeartRateMeasurement), 1);
    EXPECT_GT(host::lib().getMaxPduSize(host::kPulse), 0);
    EXPECT_EQ(host::lib().sendDisconnect(host::kPulse), 1);
    connect(host::kEcho);
    const uint8_t chunk[] = {1, 2, 3};
    EXPECT_EQ(host::lib().writeCharacteristic(host::kEcho, "a3c87500-8ed3-4bdf-8a39-a01bebede295",
                                              "a3c87501-8ed3-4bdf-8a39-a01bebede295", chunk, sizeof chunk),
              1);
    host::eventually([] { return vsim::watchers().empty(); });
    vsim::quiesce();

    // Recorded for the record's sake only: no fault can be armed on them.
    const std::set<std::string> recordedOnly{"CoIncrementMTAUsage", "VerifyVersionInfoW"};
    const auto known = vsim::operationNames();
    std::set<std::string> unknown;
    for (const auto& call : vsim::calls())
        if (!recordedOnly.count(call.operation) && !std::binary_search(known.begin(), known.end(), call.operation))
            unknown.insert(call.operation);
    EXPECT_TRUE(unknown.empty()) << "not in the table of operation names: " << *unknown.begin();
    EXPECT_GT(vsim::calls().size(), 20u) << "the road reached the runtime";
}

TEST(SimFaultHangs, AReleaseIssuedBeforeTheHangReachesItsWaitLetsItGo) {
    host::freshScanningWorld(kRadioOnWorld);
    ASSERT_EQ(vsim_inject_fault("Radio.GetRadiosAsync", 2, 0, 0, 1), 0);
    auto check = std::async(std::launch::async, [] { return host::lib().checkBluetooth(); });
    // The call enters the record only once its fault has fired; the thread
    // that carries the hang is then just being started, and the release
    // comes before it can wait.
    while (vsim_call_count("Radio.GetRadiosAsync") == 0) std::this_thread::yield();
    ASSERT_EQ(vsim_release_hangs(), 0);
    const bool returned = check.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) vsim_release_hangs();  // lets the test end after reporting the lost release
    ASSERT_TRUE(returned) << "the release was lost";
    EXPECT_EQ(check.get(), 1);
}

TEST(SimFaultHangs, CallsAfterAReleaseHangAgainUntilTheNextOne) {
    host::freshScanningWorld(kRadioOnWorld);
    ASSERT_EQ(vsim_inject_fault("Radio.GetRadiosAsync", 2, 0, 0, -1), 0);
    ASSERT_EQ(vsim_release_hangs(), 0);
    auto check = std::async(std::launch::async, [] { return host::lib().checkBluetooth(); });
    while (vsim_call_count("Radio.GetRadiosAsync") == 0) std::this_thread::yield();
    EXPECT_EQ(check.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "a release issued before the call does not pass it";
    vsim::clearFaults();
    ASSERT_EQ(vsim_release_hangs(), 0);
    EXPECT_EQ(check.get(), 1);
}

// A release puts the operations it lets go on the runtime's pool before it
// returns: a quiesce() right after it waits for them, and then nothing of
// them is left for a test's count of live objects to find.
TEST(SimFaultHangs, TheQuiesceAfterAReleaseWaitsForTheOperationsItLetGo) {
    host::freshScanningWorld(kRadioOnWorld);
    vsim::quiesce();
    rt::CoIncrementMTAUsage();
    auto statics = rt::as<rt::IBluetoothDeviceStatics>(rt::RoGetActivationFactory(rt::class_name::BluetoothDevice));
    const int64_t operationsBefore = vsim::liveObjects("AsyncOperation");
    vsim::injectFault("BluetoothDevice.FromIdAsync", {vsim::FaultKind::Hang, rt::hr::ok, 0, 2});
    std::atomic<int> completed{0};
    for (int i = 0; i < 2; ++i)
        statics->FromIdAsync(u"no such device")->Completed([&completed](rt::AsyncStatus) { ++completed; });
    EXPECT_EQ(vsim::liveObjects("AsyncOperation"), operationsBefore + 2) << "each hang keeps its operation";
    vsim::releaseHangs();
    vsim::quiesce();
    EXPECT_EQ(completed.load(), 2);
    EXPECT_EQ(vsim::liveObjects("AsyncOperation"), operationsBefore);
    vsim::clearFaults();
}

}  // namespace

// The benchmarks switch the call record off; what they time must still be
// the runtime that the tests know, faults and all.
TEST(SimCallRecording, SwitchedOffItLearnsNothingNewAndFaultsStillFire) {
    host::freshScanningWorld(kRadioOnWorld);
    vsim::clearCalls();
    vsim::setCallRecording(false);
    EXPECT_EQ(host::lib().checkBluetooth(), 1);
    vsim::injectFault("Radio.GetRadiosAsync", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    const int32_t faulted = host::lib().checkBluetooth();
    vsim::setCallRecording(true);
    EXPECT_NE(faulted, 1) << "the armed fault fired while nothing was recorded";
    EXPECT_EQ(vsim::callCount("Radio.GetRadiosAsync"), 0);
    EXPECT_TRUE(vsim::calls().empty());
    EXPECT_EQ(host::lib().checkBluetooth(), 1);
    EXPECT_EQ(vsim::callCount("Radio.GetRadiosAsync"), 1) << "switched on again, it records again";
    vsim::clearFaults();
}
