// The signal-strength filter the library sets, as it acts in the runtime.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// Starts the watcher with different thresholds and sampling intervals and checks which
// advertisements come back out. A device has to reach the in-range threshold once to be reported;
// after that weaker signals pass until it has stayed below the out-of-range threshold for the
// timeout. Most tests send samples one by one into the world the fixture set up and then drain the
// queue; the last two use advertisers of the simulated world instead.
constexpr uint64_t kDevice = 0x0000ABCDEF012345;

class Filter : public ::testing::Test {
protected:
    void SetUp() override { host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})"); }
    void TearDown() override {
        host::lib().stopBLEAdvertisementWatcher();
        host::eventually([] { return vsim::watchers().empty(); });
        host::drainEvents();
        // Puts back the 10 seconds that one test shortens to 50 ms, so that results do not depend
        // on the order of the tests.
        vsim::setDefaultOutOfRangeTimeout(std::chrono::milliseconds(10000));
    }

    static void send(uint64_t address, int16_t rssi) {
        vsim::Advertisement ad;
        ad.address = address;
        ad.rssi = rssi;
        vsim::injectAdvertisement(ad);
        // Waiting for the pool after each sample keeps the samples in order, on which the filter's
        // in-range state depends.
        vsim::quiesce();
    }
    static std::vector<int32_t> reportedRssi() {
        std::vector<int32_t> out;
        for (const auto& r : host::drainAdvertisements()) out.push_back(r.rssi);
        return out;
    }
};

TEST_F(Filter, DeviceIsReportedOnceItReachesTheInRangeThreshold) {
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -60, -128, 0), 2);
    // -70 and -61 come before the device has reached -60 and are dropped. -60 lets it in, and -75
    // and -100 then pass because the out-of-range threshold is -128.
    for (int rssi : {-70, -61, -60, -75, -100}) send(kDevice, static_cast<int16_t>(rssi));
    EXPECT_EQ(reportedRssi(), (std::vector<int32_t>{-60, -75, -100}));
}

TEST_F(Filter, WeakDeviceGoesOutOfRangeAfterTheTimeoutAndMustComeBackInRange) {
    vsim::setDefaultOutOfRangeTimeout(std::chrono::milliseconds(50));
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -60, -80, 0), 2);
    send(kDevice, -55);
    send(kDevice, -79);
    send(kDevice, -85);  // below the out-of-range threshold: not reported
    std::vector<int32_t> seen;
    // The -127 record comes from the timeout, not from a sample, so the test polls and collects
    // until it arrives.
    ASSERT_TRUE(host::eventually([&] {
        auto more = reportedRssi();
        seen.insert(seen.end(), more.begin(), more.end());
        return !seen.empty() && seen.back() == -127;
    }));
    EXPECT_EQ(seen, (std::vector<int32_t>{-55, -79, -127}));
    send(kDevice, -70);  // between the thresholds, but the device is out of range now
    send(kDevice, -58);
    EXPECT_EQ(reportedRssi(), (std::vector<int32_t>{-58}));
}

TEST_F(Filter, SamplingIntervalReportsADeviceAtMostOncePerInterval) {
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 25500), 2);
    // The samples fall within one interval, which is counted per device, so each address comes
    // back once; the multiset would show a repeat.
    for (int i = 0; i < 5; ++i) send(kDevice, -50);
    send(kDevice + 1, -50);
    send(kDevice + 1, -50);
    std::multiset<uint64_t> addresses;
    for (const auto& r : host::drainAdvertisements()) addresses.insert(r.address);
    EXPECT_EQ(addresses, (std::multiset<uint64_t>{kDevice, kDevice + 1}));
}

TEST_F(Filter, ZeroSamplingIntervalReportsEveryAdvertisement) {
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    for (int i = 0; i < 5; ++i) send(kDevice, -50);
    EXPECT_EQ(reportedRssi().size(), 5u);
}

TEST_F(Filter, AdvertiserWalkingInAndOutIsReportedOnlyWhileStrong) {
    vsim::loadWorldJson(R"({"radios": [{"kind": "Bluetooth", "state": "On"}],
        "advertisers": [{"address": "AB:CD:EF:01:23:45", "rssi": [-50, -90], "intervalMs": 5}]})");
    // -50 is above both thresholds and -90 below both. The strong samples recur long before the
    // 10-second timeout, so no -127 record mixes in.
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -60, -70, 0), 2);
    std::vector<int32_t> seen;
    ASSERT_TRUE(host::eventually([&] {
        auto more = reportedRssi();
        seen.insert(seen.end(), more.begin(), more.end());
        return seen.size() >= 6;
    }));
    for (int32_t rssi : seen) EXPECT_EQ(rssi, -50);
    ASSERT_FALSE(vsim::watchers().empty());
    EXPECT_GE(vsim::callCount("BluetoothLEAdvertisementWatcher.Start"), 1);
}

TEST_F(Filter, DefaultWorldShowsItsDevices) {
    vsim::resetWorld();
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    std::set<uint64_t> addresses;
    host::ParsedRecord beacon, thermo;
    ASSERT_TRUE(host::eventually([&] {
        for (const auto& r : host::drainAdvertisements()) {
            addresses.insert(r.address);
            if (r.address == 0x0000F12233445566) beacon = r;
            if (r.address == 0x0000A4C1389F127B) thermo = r;
        }
        // Both kept records are filled once the four expected addresses have been seen, since they
        // belong to two of them.
        return addresses.size() == 4;
    }));
    EXPECT_EQ(addresses,
              (std::set<uint64_t>{0x0000C47F510A3E21, 0x0000E831CD449B02, 0x0000A4C1389F127B, 0x0000F12233445566}));
    EXPECT_EQ(beacon.localName, "");
    ASSERT_EQ(beacon.dataSections.size(), 1u);
    EXPECT_EQ(beacon.dataSections[0].type, 0xFF);
    EXPECT_EQ(beacon.dataSections[0].data[0], 0xFF);
    EXPECT_EQ(beacon.dataSections[0].data[1], 0xFF);
    EXPECT_EQ(thermo.localName, "Thermo T1");
    EXPECT_EQ(thermo.serviceUuids, (std::vector<std::string>{"0000181a-0000-1000-8000-00805f9b34fb"}));
}

}  // namespace
