// The radio exports against the platform's radio list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/radios.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

using vsim::RadioSpec;

// Numbers for a radio's kind. Only kBt entries count for the exports: a list holding just the
// other two kinds gives -1, the same as an empty list.
constexpr int32_t kBt = 3, kWiFi = 1, kOther = 0;
// Radio states as they stand in a RadioSpec, not as checkBluetooth returns them: on gives 1,
// unknown 0, off -2 and disabled -3.
constexpr int32_t kUnknown = 0, kOn = 1, kOff = 2, kDisabled = 3;
// Access statuses, which decide what a switch returns: allowed gives 1, unspecified 0, denied by
// user -2 and denied by system -3.
constexpr int32_t kUnspecified = 0, kAllowed = 1, kDeniedByUser = 2, kDeniedBySystem = 3;

// One expected value serves both switching exports, because their result follows the access status
// and not the direction of the switch.
struct RadioCase {
    const char* story;
    std::vector<RadioSpec> radios;
    int32_t check;  // checkBluetooth
    int32_t start;  // startBluetooth and stopBluetooth
};

class RadioTable : public ::testing::TestWithParam<RadioCase> {
protected:
    // Each row brings its own radio list, so the world names none.
    void SetUp() override { host::freshScanningWorld("{}"); }
};

TEST_P(RadioTable, FirstBluetoothRadioWithADefinedAnswerDecides) {
    const auto& c = GetParam();
    vsim::setRadios(c.radios);
    EXPECT_EQ(host::lib().checkBluetooth(), c.check);
    // An allowed switch changes the radio's state, so the list is set again before each export and
    // every call meets the row as written.
    vsim::setRadios(c.radios);
    EXPECT_EQ(host::lib().startBluetooth(), c.start);
    vsim::setRadios(c.radios);
    EXPECT_EQ(host::lib().stopBluetooth(), c.start);
    EXPECT_TRUE(host::LogCapture::lines().empty()) << "the radio exports log nothing";
}

// In the row with two Bluetooth radios, the first is off and denied by system, giving -2 and -3;
// reading the second would give 1 and 1. State 7 and status 9 match no defined value, so the
// search moves on to the disabled radio denied by user: -3 for the check, -2 for a switch.
INSTANTIATE_TEST_SUITE_P(
    Radios, RadioTable,
    ::testing::Values(
        RadioCase{"no radio at all", {}, -1, -1},
        RadioCase{"only other kinds", {{kWiFi, kOn, kAllowed}, {kOther, kOn, kAllowed}}, -1, -1},
        RadioCase{"on", {{kBt, kOn, kAllowed}}, 1, 1}, RadioCase{"unknown", {{kBt, kUnknown, kUnspecified}}, 0, 0},
        RadioCase{"off", {{kBt, kOff, kDeniedByUser}}, -2, -2},
        RadioCase{"disabled", {{kBt, kDisabled, kDeniedBySystem}}, -3, -3},
        RadioCase{"behind a Wi-Fi radio", {{kWiFi, kOff, kDeniedByUser}, {kBt, kOn, kAllowed}}, 1, 1},
        RadioCase{
            "two Bluetooth radios: the first decides", {{kBt, kOff, kDeniedBySystem}, {kBt, kOn, kAllowed}}, -2, -3},
        RadioCase{"state and access status outside the enumeration go on to the next radio",
                  {{kBt, 7, 9}, {kBt, kDisabled, kDeniedByUser}},
                  -3,
                  -2},
        RadioCase{"outside the enumeration and nothing after it", {{kBt, 7, 9}}, -1, -1}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

class RadioSwitching : public ::testing::Test {
protected:
    void SetUp() override { host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "Off"}]})"); }
};

TEST_F(RadioSwitching, AllowedChangeTakesEffectAndIsRequestedEvenWhenAlreadyThere) {
    EXPECT_EQ(host::lib().checkBluetooth(), -2);
    EXPECT_EQ(host::lib().startBluetooth(), 1);
    EXPECT_EQ(host::lib().checkBluetooth(), 1);
    EXPECT_EQ(host::lib().startBluetooth(), 1);
    EXPECT_EQ(host::lib().stopBluetooth(), 1);
    EXPECT_EQ(host::lib().checkBluetooth(), -2);
    // The second start finds the radio already on and still sends its request, hence state=1 twice
    // before state=2. The three State reads belong to the three checkBluetooth calls.
    std::vector<std::string> requested;
    for (const auto& call : vsim::calls("Radio.SetStateAsync")) requested.push_back(call.detail);
    EXPECT_EQ(requested, (std::vector<std::string>{"state=1", "state=1", "state=2"}));
    EXPECT_EQ(vsim::callCount("Radio.State"), 3) << "switching never reads the state";
}

// The two -2 results differ in meaning: the first reports the denial by the user, the second that
// the radio is still off.
TEST_F(RadioSwitching, DeniedChangeLeavesTheStateAlone) {
    vsim::setRadioAccessStatus(0, kDeniedByUser);
    EXPECT_EQ(host::lib().startBluetooth(), -2);
    EXPECT_EQ(host::lib().checkBluetooth(), -2);
}

// The state changes behind the library's back, so an answer remembered from the first call would
// show up here as a stale -2.
TEST_F(RadioSwitching, StateChangedBetweenTwoCallsIsSeen) {
    EXPECT_EQ(host::lib().checkBluetooth(), -2);
    ASSERT_EQ(vsim_set_radio_state(0, kDisabled), 0);
    EXPECT_EQ(host::lib().checkBluetooth(), -3);
    ASSERT_EQ(vsim_set_radio_state(0, kOn), 0);
    EXPECT_EQ(host::lib().checkBluetooth(), 1);
    EXPECT_EQ(vsim_set_radio_state(5, kOn), -1) << "no radio 5";
}

struct FailureCase {
    const char* exportName;
    const char* operation;
    vsim::FaultKind kind;
};

class RadioFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override { host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})"); }
    static int32_t call(const std::string& name) {
        if (name == "checkBluetooth") return host::lib().checkBluetooth();
        if (name == "startBluetooth") return host::lib().startBluetooth();
        // Any other name ends up here. A misspelt export in a row would still fail the test, since
        // the log tag and the guard text are built from that name.
        return host::lib().stopBluetooth();
    }
};

TEST_P(RadioFailure, IsCaughtReportedAndGivesMinus100) {
    const auto& c = GetParam();
    // The final 1 limits the fault to a single firing, which the last call of the test depends on.
    vsim::injectFault(c.operation, {c.kind, rt::hr::fail, 0, 1});
    EXPECT_EQ(call(c.exportName), -100);
    const std::string tag = std::string("NATIVE:") + c.exportName;
    // A failure leaves one line under the export's own tag, besides the one that handle_exception
    // logs.
    const auto own = host::LogCapture::linesWithTag(tag);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].level, 0);
    const std::string guardText = std::string("Unknown exception in ") + c.exportName;
    EXPECT_TRUE(host::LogCapture::contains(0, "NATIVE:handle_exception", guardText));
    auto errors = host::drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, -2);
    // The message starts 8 bytes into the event and is read up to its terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)), guardText);
    EXPECT_NE(call(c.exportName), -100) << "the fault fired once; the next call works";
}

// The faults strike at different steps, from getting the activation factory through listing and
// reading radios to requesting the new state. A cancelled operation must end in the same -100 as a
// failed one.
INSTANTIATE_TEST_SUITE_P(
    Operations, RadioFailure,
    ::testing::Values(FailureCase{"checkBluetooth", "Radio.GetRadiosAsync", vsim::FaultKind::Fail},
                      FailureCase{"checkBluetooth", "Radio.GetRadiosAsync", vsim::FaultKind::Cancel},
                      FailureCase{"checkBluetooth", "RadioList.Size", vsim::FaultKind::Fail},
                      FailureCase{"checkBluetooth", "Radio.Kind", vsim::FaultKind::Fail},
                      FailureCase{"checkBluetooth", "Radio.State", vsim::FaultKind::Fail},
                      FailureCase{"startBluetooth", "RadioList.GetAt", vsim::FaultKind::Fail},
                      FailureCase{"startBluetooth", "Radio.SetStateAsync", vsim::FaultKind::Fail},
                      FailureCase{"stopBluetooth", "Radio.SetStateAsync", vsim::FaultKind::Cancel},
                      FailureCase{"stopBluetooth", "RoGetActivationFactory", vsim::FaultKind::Fail}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

}  // namespace
