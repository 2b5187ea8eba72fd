// The runtime's pool grows while every worker is blocked, as the platform's
// does: handlers that wait on operations and producers that wait on a full
// queue do not wedge the runtime, and the extra workers retire afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vostrel_sim/control.h>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/advertising_host.hpp"
#include "support/connection_fixture.hpp"
#include "support/host_library.hpp"
#include "support/wedge_guard.hpp"

namespace {

constexpr int32_t kConnectionLost = -7;
constexpr uint64_t kFirstDevice = 0x0000B10C00000001;

std::string worldOfDevices(int count) {
    std::string devices;
    for (int i = 0; i < count; ++i) {
        if (i > 0) devices += ",";
        devices += fmt::format(R"({{"name": "D{}", "address": "0x{:016X}", "classicDevice": true,
            "services": [{{"uuid": "180F", "characteristics": [{{"uuid": "2A19", "properties": ["Read"], "value": "64"}}]}}]}})",
                               i, kFirstDevice + static_cast<uint64_t>(i));
    }
    return R"({"radios": [{"kind": "Bluetooth", "state": "On"}], "devices": [)" + devices + "]}";
}

class PoolGrowth : public host::ConnectionTest, public ::testing::WithParamInterface<int> {};

// Lost links on as many devices as the pool has workers, and more, at once,
// while every runtime operation of the devices answers late: all are torn
// down, and an export still completes meanwhile.
TEST_P(PoolGrowth, ManyLinksLostAtOnceAreAllTornDown) {
    const int devices = GetParam();
    vsim::loadWorldJson(worldOfDevices(devices));
    for (int i = 0; i < devices; ++i) connect(kFirstDevice + static_cast<uint64_t>(i), true);
    host::drainEvents();

    // Everything of the devices answers late, so that a handler that waited on
    // the runtime would still be waiting when the whole wave has arrived.
    for (int i = 0; i < devices; ++i)
        vsim::setDeviceLatency(kFirstDevice + static_cast<uint64_t>(i), std::chrono::milliseconds(300));
    for (int i = 0; i < devices; ++i)
        ASSERT_EQ(vsim_link_loss(kFirstDevice + static_cast<uint64_t>(i), 3), 0) << vsim_last_error();

    EXPECT_EQ(host::returnsOrEndsTheRun([] { return host::lib().checkBluetooth(); }, "checkBluetooth"), 1);
    size_t lost = 0;
    waitFor(
        [&] {
            for (const auto& e : host::drainErrorEvents()) lost += e.type == kConnectionLost ? 1 : 0;
            return lost >= static_cast<size_t>(devices);
        },
        "a ConnectionLost per device");
    EXPECT_EQ(lost, static_cast<size_t>(devices));
    for (int i = 0; i < devices; ++i)
        EXPECT_EQ(host::lib().sendDisconnect(kFirstDevice + static_cast<uint64_t>(i)), -1) << "torn down: " << i;
}

INSTANTIATE_TEST_SUITE_P(Devices, PoolGrowth, ::testing::Values(8, 16),
                         [](const auto& devices) { return std::to_string(devices.param) + "Devices"; });

using SessionNotifications = host::ConnectionTest;

// No session notification waits on the runtime: with the classic device
// class's lookup hung for good, 512 PDU-size changes over 16 activated
// devices are all reported, and checkBluetooth answers meanwhile.
TEST_F(SessionNotifications, PduSizeChangesOfManyDevicesNeverHoldARuntimeThread) {
    constexpr int kDevices = 16;
    constexpr int kChangesPerDevice = 32;
    constexpr int32_t kPduSizeChanged = 4;
    vsim::loadWorldJson(worldOfDevices(kDevices));
    for (int i = 0; i < kDevices; ++i) connect(kFirstDevice + static_cast<uint64_t>(i), true);
    host::drainEvents();
    vsim::injectFault("BluetoothDevice.FromIdAsync", {vsim::FaultKind::Hang, rt::hr::ok, 0, -1});
    for (int change = 0; change < kChangesPerDevice; ++change)
        for (int i = 0; i < kDevices; ++i)
            vsim::setMaxPduSize(kFirstDevice + static_cast<uint64_t>(i), static_cast<uint16_t>(24 + change));
    EXPECT_EQ(host::returnsOrEndsTheRun([] { return host::lib().checkBluetooth(); }, "checkBluetooth",
                                        std::chrono::seconds(10)),
              1);
    size_t reported = 0;
    waitFor(
        [&] {
            for (const auto& e : host::drainEvents()) reported += e.type == kPduSizeChanged ? 1 : 0;
            return reported >= size_t{kDevices * kChangesPerDevice};
        },
        "a PduSizeChanged per change");
    EXPECT_EQ(reported, size_t{kDevices * kChangesPerDevice});
}

// Producers that wait for room in the advertisement queue hold their workers
// while the host is not draining; an export's operation still completes.
TEST(PoolGrowthUnderFullQueue, AnExportCompletesWhileProducersWaitForRoom) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    constexpr uint64_t kQueueCapacity = 1024;
    constexpr uint64_t kFlood = kQueueCapacity + 2000;
    constexpr unsigned kProducers = 16;
    vsim::Advertisement ad;
    ad.address = 0x0000F100D0000001;
    ad.rssi = -50;
    ad.localName = u"flood";
    vsim::floodAdvertisement(ad, kFlood, kProducers);

    const auto reported = [] {
        vsim::WatcherInfo info;
        return host::onlyWatcher(info) ? info.reported : 0;
    };
    // Every base worker has taken an advertisement that found the queue full.
    ASSERT_TRUE(host::eventually([&] { return reported() >= kQueueCapacity + vsim::poolInfo().baseWorkers; }));

    EXPECT_EQ(host::returnsOrEndsTheRun([] { return host::lib().checkBluetooth(); }, "checkBluetooth"), 1);
    EXPECT_GT(vsim::poolInfo().injected, 0u) << "workers were added";

    uint64_t received = 0;
    ASSERT_TRUE(host::eventually(
        [&] {
            received += host::drainAdvertisements().size();
            return received >= kFlood;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(received, kFlood) << "nothing lost while the producers waited";
    ASSERT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);

    // The extra workers retire once idle.
    EXPECT_TRUE(host::eventually([] { return vsim::poolInfo().workers == vsim::poolInfo().baseWorkers; }));
    EXPECT_EQ(vsim_pool_workers(), static_cast<int64_t>(vsim::poolInfo().baseWorkers));
}

}  // namespace
