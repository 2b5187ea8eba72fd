// Notifications under load: several characteristics notifying from pool
// threads at once, a disconnect in the middle of the flow, and a host that
// stops draining until the event queue is full.
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"
#include "support/little_endian_bytes.hpp"

namespace host {
namespace {

// Sends numbered values from four simulated characteristics and checks which numbers leave the
// host's event queue, and in what order. connectNotifiers builds the world and registers a handler
// on each characteristic; sequenceValue packs a number into a notification and sequenceOf takes it
// back out of the drained event. One test holds the numbers against a boundary read after the
// disconnect, one expects a full run from each characteristic, and the last counts handlers and
// registrations instead of values.
constexpr unsigned kNotify = 16;
constexpr const char* kNotifiers[] = {
    "c0de0010-7a3b-4c5d-9e8f-0123456789ab",
    "c0de0011-7a3b-4c5d-9e8f-0123456789ab",
    "c0de0012-7a3b-4c5d-9e8f-0123456789ab",
    "c0de0013-7a3b-4c5d-9e8f-0123456789ab",
};

std::vector<uint8_t> sequenceValue(uint32_t n) { return host::littleEndianBytes(n, 4); }

// A value that is not four bytes long becomes 0xFFFFFFFF. That is below no boundary and outside 0
// to 599, so a damaged value fails the comparisons instead of passing as a number.
uint32_t sequenceOf(const std::vector<uint8_t>& v) { return v.size() == 4 ? host::readU32(v, 0) : ~uint32_t{0}; }

class FlowTest : public CharacteristicsTest {
protected:
    void connectNotifiers() {
        std::vector<std::string> characteristics;
        for (const char* uuid : kNotifiers) characteristics.push_back(characteristicJson(uuid, kNotify));
        connect({serviceJson(kTestService, characteristics)});
        for (const char* uuid : kNotifiers) ASSERT_EQ(watch(kTestService, uuid), 1);
    }
};

bool pollUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(FlowTest, NothingSentAfterTheDisconnectReturnedReachesTheHost) {
    connectNotifiers();
    std::atomic<uint32_t> nextSequence{0};
    std::atomic<bool> stopNotifying{false};
    std::atomic<bool> stopDraining{false};
    std::atomic<bool> disconnected{false};
    std::atomic<size_t> received{0};
    // Not atomic: the drainer alone appends to it until it is joined, and only then does the test
    // thread touch it.
    std::vector<uint32_t> sequences;

    std::thread drainer([&] {
        while (!stopDraining.load()) {
            for (const auto& e : drainEvents()) {
                if (e.type != 1) continue;
                sequences.push_back(sequenceOf(decodeCharacteristicChange(e).value));
                received.fetch_add(1);
            }
        }
    });
    std::vector<std::thread> notifiers;
    for (const char* uuid : kNotifiers) {
        notifiers.emplace_back([&, uuid] {
            while (!stopNotifying.load()) {
                // Keep the flow within what the host drains.
                while (!disconnected.load() && nextSequence.load() > received.load() + 2000) std::this_thread::yield();
                // The number is taken before the device sends it.
                vsim::notify(kTestDevice, kTestService, uuid, sequenceValue(nextSequence.fetch_add(1)));
            }
        });
    }

    EXPECT_TRUE(pollUntil([&] { return received.load() >= 400; }));
    EXPECT_EQ(lib().sendDisconnect(kTestDevice), 1);
    // Read after sendDisconnect has returned, so each number from here on belongs to a later
    // notification. With a boundary of 950, 949 may still arrive, but 950 fails the test.
    const uint32_t boundary = nextSequence.load();
    // Lifts the notifiers' limit. received may now stand still, and their inner wait does not look
    // at stopNotifying, so without this they could stop short of boundary + 2000 and never be
    // joined.
    disconnected.store(true);
    EXPECT_TRUE(pollUntil([&] { return nextSequence.load() >= boundary + 2000; }));
    stopNotifying.store(true);
    // The senders end first, then the deliveries under way, and the drainer last, because a
    // handler waits while the queue is full. The drain after the join picks up what the drainer's
    // last pass left.
    for (auto& t : notifiers) t.join();
    vsim::quiesce();
    stopDraining.store(true);
    drainer.join();
    for (const auto& e : drainEvents())
        if (e.type == 1) sequences.push_back(sequenceOf(decodeCharacteristicChange(e).value));

    for (uint32_t s : sequences) ASSERT_LT(s, boundary);
    for (const char* uuid : kNotifiers) EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, uuid), 0);
}

TEST_F(FlowTest, AHostThatStopsDrainingLosesNothingAndKeepsTheOrder) {
    connectNotifiers();
    // More than the 512-event queue holds for each, so that no characteristic
    // is through before the queue is full: then every one of them waits.
    constexpr uint32_t kPerCharacteristic = 600;
    vsim::clearCalls();
    // Nothing is drained during these 2400 calls, so notify has to return true without waiting for
    // the host to take the value.
    for (uint32_t n = 0; n < kPerCharacteristic; ++n)
        for (const char* uuid : kNotifiers)
            ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, uuid, sequenceValue(n)));

    // Full: 512 queued, and each characteristic's handler waiting with one more.
    ASSERT_TRUE(pollUntil([] { return vsim::callCount("GattValueChangedEventArgs.CharacteristicValue") >= 512 + 4; }));

    const auto changes = waitForChanges(kPerCharacteristic * 4);
    ASSERT_EQ(changes.size(), kPerCharacteristic * 4);
    std::map<std::string, std::vector<uint32_t>> byCharacteristic;
    // Sorted by characteristic because only the order within each one is checked; how the four mix
    // is left open.
    for (const auto& c : changes) byCharacteristic[c.characteristicUuid].push_back(sequenceOf(c.value));
    std::vector<uint32_t> inOrder(kPerCharacteristic);
    for (uint32_t n = 0; n < kPerCharacteristic; ++n) inOrder[n] = n;
    for (const char* uuid : kNotifiers) EXPECT_EQ(byCharacteristic[uuid], inOrder) << uuid;
}

TEST_F(FlowTest, DisconnectingRemovesEveryHandlerThatWasRecorded) {
    const int64_t registrationsBefore = vsim::liveRegistrations();
    connectNotifiers();
    ASSERT_EQ(watch(kTestService, kNotifiers[1]), 1);  // a second handler on one of them
    vsim::clearCalls();
    ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    // Four handlers from connectNotifiers and the second one on kNotifiers[1]. One removal for
    // each characteristic would give only 4.
    EXPECT_EQ(vsim::callCount("GattCharacteristic.remove_ValueChanged"), 5);
    for (const char* uuid : kNotifiers) EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, uuid), 0);
    vsim::quiesce();
    EXPECT_EQ(vsim::liveRegistrations(), registrationsBefore);
}

}  // namespace
}  // namespace host
