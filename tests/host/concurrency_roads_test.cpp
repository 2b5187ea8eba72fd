// Host roads whose steps race the runtime's deliveries: a scan restarted
// while the platform still owes the stop of the one before, and a device
// reconnected while the lost session's status may still be on its way. Under
// harsh timing (scripts/test) those deliveries come late and out of order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/advertising_host.hpp"
#include "support/connection_fixture.hpp"
#include "support/host_library.hpp"

namespace {

constexpr int kRounds = 40;

TEST(ConcurrencyRoads, EveryStopAskedForIsReportedOnceAcrossRestarts) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2) << round;
        ASSERT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3) << round;
    }
    ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
    vsim::quiesce();
    int requested = 0;
    int other = 0;
    for (const auto& e : host::drainEvents()) requested += e.type == 2 ? 1 : 0;
    for (const auto& e : host::drainErrorEvents()) other += e.type == -6 ? 1 : 0;
    EXPECT_EQ(requested, kRounds) << "one stopped event per stop asked for";
    EXPECT_EQ(other, 0);
}

using ConcurrencyReconnect = host::ConnectionTest;

// The lost session's late status must not tear the new connection down: the
// session handlers act only for the session that raised them, and a
// disconnect that loses the race with the teardown waits for it.
TEST_F(ConcurrencyReconnect, AReconnectAfterALostLinkStaysUp) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        connect(host::kPulse, true);
        const int64_t idReads = vsim::callCount("GattSession.DeviceId");
        vsim::linkLoss(host::kPulse, rt::BluetoothError::DeviceNotConnected);
        // The host reacts once the lost session's handler is under way (or
        // after a moment, when its status is held back).
        host::eventually([&] { return vsim::callCount("GattSession.DeviceId") > idReads; },
                         std::chrono::milliseconds(50));
        const int32_t disconnected = host::lib().sendDisconnect(host::kPulse);
        EXPECT_TRUE(disconnected == 1 || disconnected == -1) << disconnected;
        connect(host::kPulse, true);
        uint8_t value[8] = {};
        size_t length = 0;
        EXPECT_EQ(host::lib().readCharacteristic(host::kPulse, host::kBatteryService, host::kBatteryLevel, sizeof value,
                                                 value, &length),
                  1);
        vsim::quiesce();
        EXPECT_GT(host::lib().getMaxPduSize(host::kPulse), 0) << "the new connection is still up";
        ASSERT_EQ(host::lib().sendDisconnect(host::kPulse), 1);
        host::drainEvents();
        host::drainErrorEvents();
    }
}

}  // namespace
