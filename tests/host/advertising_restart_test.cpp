// A start that replaces a watcher whose stop the platform has not reported
// yet: the earlier scan still gets its one stopped event, the new scan goes
// on untouched. The platform's Stopped is held back until after the start.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

constexpr int32_t kWatcherStarted = 1;

struct Stop {
    int32_t type;
    int32_t error;
    bool operator==(const Stop&) const = default;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << "{type " << s.type << ", error " << s.error << "}"; }

std::vector<Stop> stopsOnceReleased(size_t watchersLeft) {
    EXPECT_TRUE(host::eventually([&] { return vsim::watchers().size() == watchersLeft; }));
    vsim::quiesce();
    std::vector<Stop> stops;
    for (const auto& e : host::drainEvents())
        if (e.type == 2) stops.push_back({2, host::readI32(e.bytes, 8)});
    for (const auto& e : host::drainErrorEvents())
        if (e.type == -6) stops.push_back({-6, host::readI32(e.bytes, 8)});
    return stops;
}

int32_t start(int32_t inRangeDbm = -127) { return host::lib().startBLEAdvertisementWatcher("", inRangeDbm, -128, 0); }

struct EndingCase {
    const char* name;
    // How the first scan ends before the second start; null: it does not.
    int (*end)();
    std::vector<Stop> firstScanStops;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class RestartBeforeTheStopIsReported : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override { host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})"); }
    void TearDown() override {
        vsim_hold_watcher_stops(0);
        host::lib().stopBLEAdvertisementWatcher();
        host::eventually([] { return vsim::watchers().empty(); });
    }
};

TEST_P(RestartBeforeTheStopIsReported, TheEarlierScanReportsItsStopOnceAndTheNewOneRuns) {
    ASSERT_EQ(start(-90), 2);
    ASSERT_EQ(vsim_hold_watcher_stops(1), 0);
    if (GetParam().end) {
        ASSERT_EQ(GetParam().end(), 0);
    }
    ASSERT_EQ(start(-50), 2);
    ASSERT_EQ(vsim_hold_watcher_stops(0), 0);

    EXPECT_EQ(stopsOnceReleased(1), GetParam().firstScanStops);
    vsim::WatcherInfo w;
    ASSERT_TRUE(host::onlyWatcher(w));
    EXPECT_EQ(w.status, kWatcherStarted) << "the new scan goes on";
    EXPECT_EQ(w.inRangeThresholdDbm, std::optional<int16_t>(-50));
    EXPECT_EQ(w.stoppedHandlers, 1u);

    ASSERT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    EXPECT_EQ(stopsOnceReleased(0), (std::vector<Stop>{{2, 0}})) << "the new scan's own stop";
    EXPECT_EQ(vsim::liveRegistrations(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RestartBeforeTheStopIsReported,
    ::testing::Values(
        EndingCase{"StopAskedFor", [] { return host::lib().stopBLEAdvertisementWatcher() == 3 ? 0 : -1; }, {{2, 0}}},
        EndingCase{"StoppedByThePlatformWithAnError", [] { return vsim_stop_watchers(7); }, {{-6, 7}}},
        // The start stops the running scan itself: nothing to report.
        EndingCase{"StillRunning", nullptr, {}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
