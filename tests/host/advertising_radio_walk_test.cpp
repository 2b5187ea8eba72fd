// The radio a watcher scans with is the one the platform's walk picks
// (Bluetooth radios in listing order, past any whose state is none of
// Unknown, On, Off and Disabled): the scan runs while that radio is On and
// ends with the radio error when the walk finds none On.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// Sets up worlds with radios in different states, starts the watcher and checks whether it scans
// or with which error it does not. One group of cases varies the radios before the start, the
// other changes one radio's state during a scan. A running scan is proved by sending an
// advertisement through it, and an ended one by the error codes in the event queues. Both checks
// drain what they read, so a result can be looked at once.
constexpr int32_t kRadioNotAvailable = 1;
constexpr int32_t kWatcherStarted = 1;

std::string worldWithRadios(const std::string& radios) { return R"({"radios": [)" + radios + "]}"; }

std::vector<int32_t> stopErrors() {
    std::vector<int32_t> errors;
    // A stop can show up as an event of type 2 or as an error event of type -6, with its code at
    // byte 8 in both. A stop reported in both ways would count as two errors.
    for (const auto& e : host::drainEvents())
        if (e.type == 2) errors.push_back(host::readI32(e.bytes, 8));
    for (const auto& e : host::drainErrorEvents())
        if (e.type == -6) errors.push_back(host::readI32(e.bytes, 8));
    return errors;
}

// A status of started is not enough: exactly one advertisement must also come through, so the
// queue has to be empty beforehand.
bool scanning() {
    vsim::WatcherInfo w;
    if (!host::onlyWatcher(w) || w.status != kWatcherStarted) return false;
    vsim::Advertisement ad;
    ad.address = 0x0000AB0000000001;
    ad.rssi = -40;
    vsim::injectAdvertisement(ad);
    vsim::quiesce();
    return host::drainAdvertisements().size() == 1;
}

class RadioWalk : public ::testing::Test {
protected:
    void TearDown() override {
        host::lib().stopBLEAdvertisementWatcher();
        host::eventually([] { return vsim::watchers().empty(); });
        // Called only to empty both event queues for the next test.
        stopErrors();
    }
};

struct StartCase {
    const char* name;
    const char* radios;
    int32_t startResult;
};

class RadioWalkAtStart : public RadioWalk, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RadioWalkAtStart, TheWatcherScansWithTheRadioTheWalkPicks) {
    host::freshScanningWorld(worldWithRadios(GetParam().radios));
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), GetParam().startResult);
    if (GetParam().startResult != 2) return;
    EXPECT_TRUE(scanning());
    EXPECT_TRUE(stopErrors().empty()) << "the scan did not end";
}

// A radio of another kind or in state 7 is passed over. A Bluetooth radio that is Off decides the
// walk, so the On radio after it does not help and the start returns -2. With -1 no radio decided.
INSTANTIATE_TEST_SUITE_P(
    Radios, RadioWalkAtStart,
    ::testing::Values(StartCase{"BluetoothAfterAnotherKind",
                                R"({"kind": "WiFi", "state": "Off"}, {"kind": "Bluetooth", "state": "On"})", 2},
                      StartCase{"BluetoothAfterOneInAStateOutsideTheFour",
                                R"({"kind": "Bluetooth", "state": 7}, {"kind": "Bluetooth", "state": "On"})", 2},
                      StartCase{"FirstDecidingBluetoothRadioOff",
                                R"({"kind": "Bluetooth", "state": "Off"}, {"kind": "Bluetooth", "state": "On"})", -2},
                      StartCase{"NoneInAStateOfTheFour", R"({"kind": "Bluetooth", "state": 7})", -1}),
    [](const auto& c) { return std::string(c.param.name); });

struct ChangeCase {
    const char* name;
    uint32_t radio;
    int32_t state;
    bool endsTheScan;
};

class RadioWalkWhileScanning : public RadioWalk, public ::testing::WithParamInterface<ChangeCase> {};

// Radio 0 is a Bluetooth radio in a state outside the four, radio 1 the one
// the walk picks.
TEST_P(RadioWalkWhileScanning, TheScanEndsWithTheRadioErrorOnlyWhenTheWalkFindsNoneOn) {
    host::freshScanningWorld(
        worldWithRadios(R"({"kind": "Bluetooth", "state": 7}, {"kind": "Bluetooth", "state": "On"})"));
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    ASSERT_EQ(vsim_set_radio_state(GetParam().radio, GetParam().state), 0) << vsim_last_error();
    if (GetParam().endsTheScan) {
        // The scan ends some time after the state change, so its error is read once the watcher is
        // gone.
        ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
        EXPECT_EQ(stopErrors(), std::vector<int32_t>{kRadioNotAvailable});
    } else {
        EXPECT_TRUE(scanning());
        EXPECT_TRUE(stopErrors().empty());
    }
}

// States 1, 2 and 3 are On, Off and Disabled. Turning the skipped radio 0 Off brings it into the
// walk ahead of radio 1, so the scan ends although radio 1 is still On. Turned On, it is picked
// itself and the scan goes on.
INSTANTIATE_TEST_SUITE_P(Changes, RadioWalkWhileScanning,
                         ::testing::Values(ChangeCase{"PickedRadioOff", 1, 2, true},
                                           ChangeCase{"PickedRadioDisabled", 1, 3, true},
                                           ChangeCase{"SkippedRadioNowOff", 0, 2, true},
                                           ChangeCase{"SkippedRadioNowOn", 0, 1, false},
                                           ChangeCase{"SkippedRadioOtherOutsideState", 0, 9, false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
