// The device registry and the device-id index on their own, in a fresh
// library state for each test, and under many threads at once.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection/device_registry.hpp"
#include "library/library_state.hpp"
#include "unit/gatt_fakes.hpp"

namespace {

using vnb::BleAddress;
using vnb::DeviceEntry;

// A runtime object for the entry's lists; counts its references.
rt::Ref<fakes::FakeCharacteristic> characteristic() {
    // The new object starts with one reference, the caller's. Tests measure what the registry
    // holds by the change in use_count.
    return std::make_shared<fakes::FakeCharacteristic>(rt::guid{}, nullptr);
}

// Each list gets one element, so characteristic and token share an index. The thread test
// recognises a torn entry by lists of unequal length.
DeviceEntry watchedEntry(const rt::Ref<rt::IGattCharacteristic>& characteristic, rt::event_token token) {
    DeviceEntry entry;
    entry.watchedCharacteristics.push_back(characteristic);
    entry.valueChangedTokens.push_back(token);
    return entry;
}

class RegistryTest : public ::testing::Test {
protected:
    std::unique_ptr<vnb::LibraryState> state = std::make_unique<vnb::LibraryState>();
    vnb::DeviceRegistry& devices = state->devices;
};

TEST_F(RegistryTest, StoresOneEntryPerAddress) {
    auto c = characteristic();
    EXPECT_FALSE(vnb::registry::contains(1, devices));
    EXPECT_FALSE(vnb::registry::snapshot(1, devices).has_value());
    EXPECT_TRUE(vnb::registry::insertIfAbsent(1, watchedEntry(c, 7), devices));
    EXPECT_FALSE(vnb::registry::insertIfAbsent(1, watchedEntry(c, 8), devices)) << "the stored entry stays";
    ASSERT_TRUE(vnb::registry::snapshot(1, devices).has_value());
    EXPECT_EQ(vnb::registry::snapshot(1, devices)->valueChangedTokens.at(0), 7);
    EXPECT_TRUE(vnb::registry::contains(1, devices));
    EXPECT_FALSE(vnb::registry::contains(2, devices));
}

TEST_F(RegistryTest, SnapshotsShareTheObjectsAndOutliveTheEntry) {
    auto c = characteristic();
    vnb::registry::insertIfAbsent(5, watchedEntry(c, 1), devices);
    const auto stored = c.use_count();
    auto copy = vnb::registry::snapshot(5, devices);
    EXPECT_EQ(c.use_count(), stored + 1);
    EXPECT_EQ(copy->watchedCharacteristics[0], c);
    EXPECT_TRUE(vnb::registry::erase(5, devices));
    EXPECT_FALSE(vnb::registry::erase(5, devices));
    EXPECT_EQ(c.use_count(), stored) << "the erase dropped the stored reference, the snapshot keeps its own";
    EXPECT_EQ(copy->watchedCharacteristics[0], c);
}

TEST_F(RegistryTest, UpdateChangesTheStoredEntryOnly) {
    vnb::registry::insertIfAbsent(9, DeviceEntry{}, devices);
    auto before = vnb::registry::snapshot(9, devices);
    EXPECT_TRUE(vnb::registry::update(
        9, [](DeviceEntry& e) { e.servicesDiscovered = true; }, devices));
    EXPECT_FALSE(before->servicesDiscovered);
    EXPECT_TRUE(vnb::registry::snapshot(9, devices)->servicesDiscovered);
    bool called = false;
    EXPECT_FALSE(vnb::registry::update(
        10, [&](DeviceEntry&) { called = true; }, devices));
    EXPECT_FALSE(called);
}

TEST_F(RegistryTest, VisitorMayEraseWhatItVisits) {
    for (BleAddress a = 100; a < 140; ++a) vnb::registry::insertIfAbsent(a, DeviceEntry{}, devices);
    int visited = 0;
    vnb::registry::visitAll(
        [&](BleAddress address, const DeviceEntry&) {
            ++visited;
            EXPECT_TRUE(vnb::registry::erase(address, devices));
        },
        devices);
    EXPECT_EQ(visited, 40);
    for (BleAddress a = 100; a < 140; ++a) EXPECT_FALSE(vnb::registry::contains(a, devices));
}

TEST(DeviceIdIndexTest, AddsReplacesAndComparesExactly) {
    auto state = std::make_unique<vnb::LibraryState>();
    auto& index = state->deviceIds;
    vnb::device_id_index::set(u"BluetoothLE#a", 1, index);
    vnb::device_id_index::set(u"BluetoothLE#a", 2, index);
    EXPECT_EQ(vnb::device_id_index::find(u"BluetoothLE#a", index), BleAddress{2});
    EXPECT_FALSE(vnb::device_id_index::find(u"BluetoothLE#A", index).has_value()) << "case-sensitive";
    EXPECT_FALSE(vnb::device_id_index::find(u"BluetoothLE#", index).has_value());
}

// Inserting, updating, snapshotting, erasing and visiting at once: every
// snapshot is a whole entry (both watch lists of one length), exactly one
// insert wins per address and round, and nothing leaks.
TEST_F(RegistryTest, ManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    constexpr BleAddress kAddresses = 4;
    auto c = characteristic();
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const BleAddress a = static_cast<BleAddress>(i + t) % kAddresses;
                switch ((i + t) % 5) {
                    case 0: vnb::registry::insertIfAbsent(a, watchedEntry(c, i), devices); break;
                    case 1:
                        vnb::registry::update(
                            a,
                            [&](DeviceEntry& e) {
                                e.watchedCharacteristics.push_back(c);
                                e.valueChangedTokens.push_back(i);
                            },
                            devices);
                        break;
                    case 2:
                        if (auto s = vnb::registry::snapshot(a, devices);
                            s && s->watchedCharacteristics.size() != s->valueChangedTokens.size())
                            ++torn;
                        break;
                    case 3: vnb::registry::erase(a, devices); break;
                    default:
                        vnb::registry::visitAll(
                            [&](BleAddress, const DeviceEntry& e) {
                                if (e.watchedCharacteristics.size() != e.valueChangedTokens.size()) ++torn;
                            },
                            devices);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(torn.load(), 0);

    // One winner per address when all threads insert at once.
    for (BleAddress a = 0; a < kAddresses; ++a) vnb::registry::erase(a, devices);
    std::atomic<int> winners{0};
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (BleAddress a = 0; a < kAddresses; ++a)
                winners += vnb::registry::insertIfAbsent(a, DeviceEntry{}, devices) ? 1 : 0;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(winners.load(), static_cast<int>(kAddresses));
    for (BleAddress a = 0; a < kAddresses; ++a) vnb::registry::erase(a, devices);
    EXPECT_EQ(c.use_count(), 1);
}

}  // namespace
