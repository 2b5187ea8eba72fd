// vsim_quiesce waits for the runtime's one-shot work (completions, event
// deliveries, also those still waiting for their time) and not for periodic
// activity: a characteristic notifying on a timer, even one whose deliveries
// wait on a full queue, does not hold it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include <vostrel_sim/control.h>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/advertising_host.hpp"
#include "support/characteristics_fixture.hpp"
#include "support/connection_fixture.hpp"
#include "support/wedge_guard.hpp"
#include "support/x86_variant.hpp"

namespace {

constexpr unsigned kNotify = 0x10;
constexpr uint64_t kEventQueueCapacity = 512;

class Quiesce : public host::CharacteristicsTest, public ::testing::WithParamInterface<bool> {};

uint64_t notificationsSent() {
    return vsim::notificationsSent(host::kTestDevice, host::kTestService, host::kTestCharacteristic);
}

TEST_P(Quiesce, ReturnsWhileACharacteristicNotifiesOnATimer) {
    const bool hostDrains = GetParam();
    connectWithOne(kNotify, R"("notify": {"intervalMs": 1, "generator": "counter"})");
    ASSERT_EQ(watch(), 1);
    std::unique_ptr<host::EventDrainer> drainer;
    if (hostDrains) drainer = std::make_unique<host::EventDrainer>();
    // Draining: the timer is running. Not draining: the queue is full and the
    // characteristic's delivery waits for room.
    const uint64_t running = hostDrains ? 20 : kEventQueueCapacity + 8;
    ASSERT_TRUE(host::eventually([&] { return notificationsSent() > running; }));
    const uint64_t sentBefore = notificationsSent();
    for (int round = 0; round < 20; ++round)
        ASSERT_EQ(host::returnsOrEndsTheRun([] { return vsim_quiesce(); }, "vsim_quiesce"), 0) << round;
    EXPECT_TRUE(host::eventually([&] { return notificationsSent() > sentBefore; })) << "still notifying";
}

INSTANTIATE_TEST_SUITE_P(Host, Quiesce, ::testing::Values(true, false),
                         [](const auto& drains) { return drains.param ? "Draining" : "NotDraining"; });

using QuiesceOneShot = host::CharacteristicsTest;

TEST_F(QuiesceOneShot, WaitsForADeliveryThatIsDueLater) {
    connectWithOne(kNotify);
    ASSERT_EQ(host::lib().activateGATTSessionCallback(host::kTestDevice), 1);
    vsim::scheduleSessionStatus(host::kTestDevice, rt::GattSessionStatus::Active, rt::BluetoothError::Success,
                                std::chrono::milliseconds(30));
    ASSERT_EQ(vsim_quiesce(), 0);
    size_t statusEvents = 0;
    for (const auto& e : host::drainEvents()) statusEvents += e.type == 3 ? 1 : 0;
    EXPECT_EQ(statusEvents, static_cast<size_t>(host::sessionStatusReportsPerChange(1)));
}

}  // namespace
