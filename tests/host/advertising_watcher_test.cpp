// Starting and stopping the watcher, what the platform receives, and the
// stopped events.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/radios.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// Drives the library's start and stop exports against a simulated Bluetooth platform and checks
// both ends: the settings the platform's watcher received, and the return codes, events and log
// lines the host got back. The fixture loads a world with its radio on, and its teardown stops the
// scan and waits for the watchers to go. Stop events arrive asynchronously, so tests wait until
// the platform holds no watcher before they read the queues. A start gives 2 and a stop gives 3; a
// thrown failure gives -100, and a radio that is not on gives its own status, 0 or below.
constexpr const char* kRadioOnWorld = R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})";
constexpr const char* kStartTag = "NATIVE:startBLEAdvertisementWatcher";

class Watcher : public ::testing::Test {
protected:
    void SetUp() override { host::freshScanningWorld(kRadioOnWorld); }
    void TearDown() override {
        // Stopping with no scan running returns 3 and does nothing, so this also suits tests that
        // have already stopped. The wait keeps a late stop from one test out of the next one's
        // world.
        host::lib().stopBLEAdvertisementWatcher();
        host::eventually([] { return vsim::watchers().empty(); });
    }

    // The defaults sit exactly on the lower limits and pass through unclamped. With the
    // out-of-range threshold at its floor of -128, a test can vary the in-range value alone, as in
    // start(-90).
    static int32_t start(int32_t in = -127, int32_t out = -128, int32_t sampling = 0) {
        return host::lib().startBLEAdvertisementWatcher("name=any", in, out, sampling);
    }

    // Waits for the library to have released every watcher, then returns the
    // watcher-stop events it queued.
    static std::vector<host::EventMessage> stopEventsOnceReleased() {
        // The wait has to come first: a queue drained while a watcher is still being released
        // could lack its stop event.
        EXPECT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
        std::vector<host::EventMessage> stops;
        // A stop the host asked for is type 2 in the ordinary queue; one the platform made by
        // itself is type -6 in the error queue. Other events drained here are dropped, so a test
        // that needs them must read them before calling this. The result lists ordinary events
        // first, not in order of arrival.
        for (auto& e : host::drainEvents())
            if (e.type == 2) stops.push_back(e);
        for (auto& e : host::drainErrorEvents())
            if (e.type == -6) stops.push_back(e);
        return stops;
    }
};

// The stop payload: int32 error, uint32 length with the zero, the text.
void expectStopEvent(const host::EventMessage& e, int32_t type, int32_t error, const std::string& text) {
    EXPECT_EQ(e.type, type);
    // Eight bytes of header, then four for the error, four for the text length, the text and its
    // zero. "Device watcher stopped, error 1" has 31 characters, so the message has 8 + 8 + 31 + 1
    // = 48 bytes. This must be an ASSERT: the reads below use fixed offsets and would run past a
    // shorter buffer.
    ASSERT_EQ(e.bytes.size(), 8 + 8 + text.size() + 1);
    EXPECT_EQ(host::readU32(e.bytes, 4), 8 + text.size() + 1) << "payload length";
    EXPECT_EQ(host::readI32(e.bytes, 8), error);
    EXPECT_EQ(host::readU32(e.bytes, 12), text.size() + 1);
    // Building the string from a pointer stops at the first zero, so a zero inside the text shows
    // up here as a shorter string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.bytes.data() + 16)), text);
    EXPECT_EQ(e.bytes.back(), 0);
}

struct SettingsCase {
    // The inputs are 32-bit, as the export takes them, while the expected thresholds are 16-bit,
    // as the platform holds them; the gap between the two is what the saturation cases exercise.
    int32_t in, out, sampling;
    int16_t expectedIn, expectedOut;
    int32_t expectedSamplingMs;
};

class WatcherSettings : public Watcher, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(WatcherSettings, ReachThePlatformClampedAndBoxed) {
    const auto& c = GetParam();
    ASSERT_EQ(start(c.in, c.out, c.sampling), 2);
    vsim::WatcherInfo w;
    ASSERT_TRUE(host::onlyWatcher(w));
    EXPECT_EQ(w.status, 1) << "started";
    EXPECT_EQ(w.scanningMode, 1) << "active";
    ASSERT_TRUE(w.hasSignalStrengthFilter);
    // Comparing with an optional makes a threshold that was never set fail the check instead of
    // passing as some default number.
    EXPECT_EQ(w.inRangeThresholdDbm, std::optional<int16_t>(c.expectedIn));
    EXPECT_EQ(w.outOfRangeThresholdDbm, std::optional<int16_t>(c.expectedOut));
    // The platform counts time in ticks of 100 ns, 10000 to the millisecond: the upper limit of
    // 25500 ms arrives as 255000000 ticks.
    EXPECT_EQ(w.samplingIntervalTicks, std::optional<int64_t>(int64_t{c.expectedSamplingMs} * 10000));
    EXPECT_EQ(w.outOfRangeTimeoutTicks, std::nullopt) << "never set";
    EXPECT_EQ(w.receivedHandlers, 1u);
    EXPECT_EQ(w.stoppedHandlers, 1u);
}

// An out-of-range threshold above the in-range one ends one below it: -60 and -50 give -60 and
// -61. That step uses the in-range value before its floor is applied, so -200 and -150 give -127
// and -201, not -128. It does use the value already cut to 16 bits: 40000 and 50000 give 32767 and
// 32766. For -40000 one below no longer fits, and the result stays at -32768.
INSTANTIATE_TEST_SUITE_P(
    Clamping, WatcherSettings,
    ::testing::Values(SettingsCase{-200, -210, 30000, -127, -128, 25500},  // everything below its floor
                      SettingsCase{-60, -50, 100, -60, -61, 100},          // out-of-range above in-range
                      SettingsCase{-70, -80, -5, -70, -80, 0},             // negative sampling interval
                      SettingsCase{-127, -128, 25500, -127, -128, 25500},  // exactly at the limits
                      SettingsCase{-200, -150, 0, -127, -201, 0},          // out above the unclamped in
                      SettingsCase{-60, -60, 25501, -60, -60, 25500},      // equal thresholds stay
                      SettingsCase{40, 20, 0, 40, 20, 0},                  // no upper bound
                      // Beyond 16 bits: saturated, never wrapped above the in-range threshold.
                      SettingsCase{-40000, 0, 0, -127, -32768, 0}, SettingsCase{40000, 50000, 0, 32767, 32766, 0}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(Watcher, RadioNotOnReturnsItsStatusAndCreatesNothing) {
    for (auto [world, status] :
         {std::pair{R"({"radios": [{"kind": "Bluetooth", "state": "Off"}]})", -2}, std::pair{R"({"radios": []})", -1},
          std::pair{R"({"radios": [{"kind": "Bluetooth", "state": "Disabled"}]})", -3},
          std::pair{R"({"radios": [{"kind": "Bluetooth", "state": "Unknown"}]})", 0}}) {
        // Each pass replaces the world and empties the log, so the exact comparison below sees
        // this start alone. It also proves that the "Starting device watcher" line is not written
        // when the radio check refuses.
        vsim::loadWorldJson(world);
        host::LogCapture::clear();
        EXPECT_EQ(start(), status);
        EXPECT_TRUE(vsim::watchers().empty());
        EXPECT_EQ(host::LogCapture::lines(),
                  (std::vector<host::LogLine>{{1, kStartTag, "Bluetooth is not available " + std::to_string(status)}}));
    }
}

TEST_F(Watcher, StartLogsItsMilestonesInOrder) {
    ASSERT_EQ(start(), 2);
    // Comparing whole vectors fixes the order, level and number of lines under this tag; a new log
    // line in the start path has to be added here too.
    EXPECT_EQ(host::LogCapture::linesWithTag(kStartTag),
              (std::vector<host::LogLine>{{2, kStartTag, "Starting device watcher with filter 'name=any'"},
                                          {4, kStartTag, "Advertisementwatcher Datastructure created"},
                                          {4, kStartTag, "Callback for Advertisementwatcher set"},
                                          {2, kStartTag, "Advertisementwatcher started"}}));
}

TEST_F(Watcher, RequestedStopGivesEventTwoAndReleasesEverything) {
    // Taken before the start, so that equality at the end means that all handlers the scan
    // registered were removed again.
    const auto registrationsBefore = vsim::liveRegistrations();
    ASSERT_EQ(start(), 2);
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    auto stops = stopEventsOnceReleased();
    ASSERT_EQ(stops.size(), 1u);
    expectStopEvent(stops[0], 2, 0, "Device watcher stopped, no error");
    // The text has 32 characters: 8 bytes of error and length, plus 32, plus the zero, make 41.
    EXPECT_EQ(stops[0].bytes.size() - 8, 41u);
    EXPECT_EQ(vsim::liveRegistrations(), registrationsBefore);
    EXPECT_TRUE(host::LogCapture::contains(3, "NATIVE:stopBLEAdvertisementWatcher", "Advertisementwatcher stopped"));
    EXPECT_TRUE(host::LogCapture::contains(1, "NATIVE:onStopped", "Device watcher stopped, no error"));
    // The watcher goes just before the state's last line is written.
    EXPECT_TRUE(host::eventually([] {
        return host::LogCapture::contains(2, "NATIVE:stopBLEAdvertisementWatcher",
                                          "Advertisementwatcher Datastructure cleared");
    }));
    std::vector<host::LogLine> teardown;
    // The "stopped" line was checked above and is left out here, so its place among the teardown
    // lines is not tested. Only the order of the other two matters: callbacks go before the data
    // structure is cleared.
    for (const auto& line : host::LogCapture::linesWithTag("NATIVE:stopBLEAdvertisementWatcher"))
        if (line.message != "Advertisementwatcher stopped") teardown.push_back(line);
    EXPECT_EQ(teardown, (std::vector<host::LogLine>{
                            {3, "NATIVE:stopBLEAdvertisementWatcher", "Callback for Advertisementwatcher deactivated"},
                            {2, "NATIVE:stopBLEAdvertisementWatcher", "Advertisementwatcher Datastructure cleared"}}));
    // With the log emptied, the second stop must return the same 3 without writing a line, which
    // shows that it found no state to act on.
    host::LogCapture::clear();
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3) << "nothing left to stop";
    EXPECT_TRUE(host::LogCapture::lines().empty());
}

TEST_F(Watcher, PlatformStopsOnItsOwnWithAnError) {
    // Success is in the list because the event type depends on who ended the scan, not on the
    // error value: a stop nobody asked for is -6 with "error 0", whereas a requested one is 2 with
    // "no error".
    for (auto [error, text] : {std::pair{rt::BluetoothError::RadioNotAvailable, "Device watcher stopped, error 1"},
                               std::pair{rt::BluetoothError::DisabledByUser, "Device watcher stopped, error 7"},
                               std::pair{rt::BluetoothError::Success, "Device watcher stopped, error 0"}}) {
        ASSERT_EQ(start(), 2);
        ASSERT_EQ(vsim_stop_watchers(static_cast<int32_t>(error)), 0);
        auto stops = stopEventsOnceReleased();
        ASSERT_EQ(stops.size(), 1u);
        expectStopEvent(stops[0], -6, static_cast<int32_t>(error), text);
        EXPECT_FALSE(host::LogCapture::contains(1, "NATIVE:onStopped", text)) << "not logged";
    }
    EXPECT_EQ(start(), 2) << "a new scan can start";
}

TEST_F(Watcher, RadioSwitchedOffWhileScanningEndsTheScan) {
    ASSERT_EQ(start(), 2);
    // Switching the radio off makes the platform end the scan itself, so the host gets -6 with
    // error 1 although it made the call. The next start then meets a radio that is off and returns
    // -2.
    EXPECT_EQ(host::lib().stopBluetooth(), 1);
    auto stops = stopEventsOnceReleased();
    ASSERT_EQ(stops.size(), 1u);
    expectStopEvent(stops[0], -6, 1, "Device watcher stopped, error 1");
    EXPECT_EQ(start(), -2);
}

TEST_F(Watcher, RestartRetiresTheEarlierWatcherFirst) {
    // The two starts use different in-range thresholds, which is how the checks below tell the
    // surviving watcher from the retired one.
    ASSERT_EQ(start(-90), 2);
    const auto registrationsWithOne = vsim::liveRegistrations();
    ASSERT_EQ(start(-50), 2);
    vsim::WatcherInfo w;
    ASSERT_TRUE(host::eventually([&] { return host::onlyWatcher(w); })) << "the earlier watcher was released";
    EXPECT_EQ(w.inRangeThresholdDbm, std::optional<int16_t>(-50));
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(vsim::liveRegistrations(), registrationsWithOne);
    // The test has not called stop yet, so this one call was made by the second start.
    EXPECT_EQ(vsim::callCount("BluetoothLEAdvertisementWatcher.Stop"), 1);
    // Lets pending platform callbacks finish; otherwise an empty queue could just mean that the
    // earlier watcher's stop had not arrived yet.
    vsim::quiesce();
    EXPECT_TRUE(host::drainEvents().empty()) << "the retired watcher's stop does not end the new scan";
    ASSERT_TRUE(vsim::watchers().size() == 1 && vsim::watchers()[0].status == 1);
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    auto stops = stopEventsOnceReleased();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].type, 2);
}

struct StartFailure {
    const char* operation;
};

class WatcherStartFailure : public Watcher, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(WatcherStartFailure, IsReportedAndLeavesNothingBehind) {
    const auto registrationsBefore = vsim::liveRegistrations();
    // The fault hits one platform call on the way to a running scan. Whatever was set up before
    // that call has to be undone, hence the checks on watchers and registrations below.
    vsim::injectFault(GetParam().operation, {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    EXPECT_EQ(start(), -100);
    EXPECT_TRUE(host::LogCapture::contains(0, kStartTag, "Exception when starting Advertisementwatcher"));
    EXPECT_TRUE(
        host::LogCapture::contains(0, "NATIVE:handle_exception", "Unknown exception in startBLEAdvertisementWatcher"));
    auto errors = host::drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, -2);
    EXPECT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
    EXPECT_EQ(vsim::liveRegistrations(), registrationsBefore);
    // A failed start leaves no scan behind, so stopping gives the ordinary 3 and not an error.
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    EXPECT_EQ(start(), 2) << "the next start works";
}

// The cases run from the radio check, where no watcher exists yet, to Start itself, where the
// handlers are already registered, so cleanup is tested from nothing built to nearly everything
// built.
INSTANTIATE_TEST_SUITE_P(Operations, WatcherStartFailure,
                         ::testing::Values(StartFailure{"Radio.GetRadiosAsync"},  // the radio gate
                                           StartFailure{"BluetoothLEAdvertisementWatcher.ActivateInstance"},
                                           StartFailure{"BluetoothLEAdvertisementWatcher.ScanningMode"},
                                           StartFailure{"PropertyValue.CreateTimeSpan"},
                                           StartFailure{"BluetoothSignalStrengthFilter.OutOfRangeThresholdInDBm"},
                                           StartFailure{"BluetoothLEAdvertisementWatcher.add_Stopped"},
                                           StartFailure{"BluetoothLEAdvertisementWatcher.Start"}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(Watcher, FailedStopKeepsTheScanAndCanBeRetried) {
    ASSERT_EQ(start(), 2);
    vsim::injectFault("BluetoothLEAdvertisementWatcher.Stop", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), -100);
    EXPECT_TRUE(host::LogCapture::contains(0, "NATIVE:stopBLEAdvertisementWatcher",
                                           "Error (Exception) occurred when stopping Advertisementwatcher"));
    // Reading the event also empties the error queue before the platform's own stop is looked at.
    EXPECT_EQ(host::drainErrorEvents().size(), 1u);
    vsim::WatcherInfo w;
    ASSERT_TRUE(host::onlyWatcher(w));
    EXPECT_EQ(w.status, 1) << "still scanning";
    // A platform stop now is not taken for the failed request.
    ASSERT_EQ(vsim_stop_watchers(0), 0);
    auto stops = stopEventsOnceReleased();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].type, -6);
}

TEST_F(Watcher, FailedUnregistrationIsReportedAndTheStateStillGoes) {
    ASSERT_EQ(start(), 2);
    vsim::injectFault("BluetoothLEAdvertisementWatcher.remove_Received", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    // The stop itself is accepted, hence 3; the handler removal fails later, during teardown, and
    // shows up only in the log checks below.
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    auto stops = stopEventsOnceReleased();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].type, 2);
    EXPECT_TRUE(
        host::LogCapture::contains(0, "NATIVE:stopBLEAdvertisementWatcher",
                                   "Error (Exception) occurred when deactivating callback for Advertisementwatcher"));
    EXPECT_TRUE(host::LogCapture::contains(
        0, "NATIVE:handle_exception", "Unknown exception in stopBLEAdvertisementWatcher (unregister event handler)"));
    EXPECT_EQ(start(), 2);
}

TEST_F(Watcher, StopWhoseReasonCannotBeReadStillEndsTheScan) {
    ASSERT_EQ(start(), 2);
    vsim::injectFault("BluetoothLEAdvertisementWatcherStoppedEventArgs.Error",
                      {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    // The request succeeds and returns 3. The fault strikes later, when the stopped callback reads
    // the error, so the host gets no stop event, yet the watcher must still be released.
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    EXPECT_TRUE(stopEventsOnceReleased().empty()) << "no stop text without its reason";
    EXPECT_TRUE(host::LogCapture::contains(0, "NATIVE:handle_exception", "Unknown exception in onStopped"));
    EXPECT_EQ(start(), 2) << "the state is gone, a new scan starts";
}

// Many host threads start and stop at once while the platform also ends
// scans on its own: every export returns one of its codes, the library ends
// with at most one watcher, and after a last stop nothing is left registered.
TEST_F(Watcher, StartsRacingStopsAndPlatformStops) {
    const auto registrationsBefore = vsim::liveRegistrations();
    // The workers only raise this flag and the main thread asserts on it after the joins; it is
    // atomic because several of them may write it at once.
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 50; ++i) {
                // Threads with an even number begin with a start, odd ones with a stop, and each
                // alternates: 4 threads of 50 rounds make 100 starts and 100 stops.
                int32_t r = (i + t) % 2 == 0 ? start() : host::lib().stopBLEAdvertisementWatcher();
                // No fault is injected and the radio stays on, so 2 and 3 are the only valid
                // codes, even when a stop meets a scan the platform is just ending.
                if (r != 2 && r != 3) bad = true;
                // Runs in rounds 0, 10, 20, 30 and 40 of thread 0, all even, so it directly
                // follows that thread's own start.
                if (t == 0 && i % 10 == 0) vsim::stopWatchers(rt::BluetoothError::OtherError);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(bad.load());
    // Whether a scan survives depends on which call came last, so both none and one are accepted;
    // two would mean that a restart lost track of a watcher.
    EXPECT_TRUE(host::eventually([] { return vsim::watchers().size() <= 1; }));
    EXPECT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    EXPECT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
    EXPECT_EQ(vsim::liveRegistrations(), registrationsBefore);
    // The number of stop events depends on the interleaving, so they are discarded uncounted and
    // the queues are left empty for the next test.
    host::drainEvents();
    host::drainErrorEvents();
}

}  // namespace
