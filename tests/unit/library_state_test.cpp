// The library's state as an object of its own: a test's state starts empty,
// is apart from the library's, and when destroyed releases what its members
// hold (queued bytes, registered entries, the watcher's state).
#include <gtest/gtest.h>

#include <latch>
#include <memory>

#include "library/library_state.hpp"

namespace {

// Builds separate LibraryState objects and checks that they start empty, share nothing with the
// library's own state and free their contents when destroyed. The registry and index functions
// take the part of the state to work on as their last argument; calls without it reach the
// library's own, which is how the first test compares the two. The second test watches shared
// objects through weak pointers, which tell whether the state was their last owner.
vnb::QueuedMessage messageOf(int32_t type, int32_t size) {
    vnb::QueuedMessage message(type, size);
    for (int32_t i = 0; i < size; ++i) message.data()[i] = static_cast<uint8_t>(i);
    return message;
}

TEST(LibraryState, AFreshStateIsEmptyAndApartFromTheLibrarys) {
    auto state = std::make_unique<vnb::LibraryState>();
    EXPECT_EQ(state->queues.advertisements.queue().capacity(), vnb::kAdvertisementQueueCapacity);
    EXPECT_EQ(state->queues.events.queue().capacity(), vnb::kEventQueueCapacity);
    EXPECT_EQ(state->queues.errorEvents.queue().capacity(), vnb::kErrorEventQueueCapacity);
    vnb::QueuedMessage none;
    EXPECT_FALSE(state->queues.events.queue().tryPop(none));
    // Key 1 is looked up before it is inserted, so that finding it later can only come from this
    // test.
    EXPECT_FALSE(vnb::registry::contains(1, state->devices));
    EXPECT_FALSE(vnb::device_id_index::find(u"BluetoothLE#a", state->deviceIds).has_value());
    EXPECT_EQ(state->connectEpoch.current(), 0u);

    state->queues.events.queue().push(messageOf(3, 12));
    ASSERT_TRUE(vnb::registry::insertIfAbsent(1, vnb::DeviceEntry{}, state->devices));
    vnb::device_id_index::set(u"BluetoothLE#a", 1, state->deviceIds);
    state->connectEpoch.advance();

    vnb::QueuedMessage libraryEvent;
    EXPECT_FALSE(vnb::eventQueue().tryPop(libraryEvent)) << "the library's own queue saw the test's push";
    EXPECT_FALSE(vnb::registry::contains(1));
    EXPECT_FALSE(vnb::device_id_index::find(u"BluetoothLE#a").has_value());
    // The failed pop above left the message variable free for reuse; this one shows that the push
    // did arrive, in the test's own queue.
    EXPECT_TRUE(state->queues.events.queue().tryPop(libraryEvent));
    EXPECT_EQ(libraryEvent.length, 12);
    EXPECT_EQ(state->connectEpoch.current(), 1u);
}

// Under AddressSanitizer a queued block that the destruction left behind
// fails the run as a leak.
TEST(LibraryState, DestroyingAStateReleasesWhatItHolds) {
    auto state = std::make_unique<vnb::LibraryState>();
    for (int i = 0; i < 3; ++i) {
        state->queues.events.queue().push(messageOf(1, 400));  // beyond the inline bytes
        state->queues.errorEvents.queue().push(messageOf(-1, 400));
        state->queues.advertisements.queue().push(vnb::QueuedAdvertisement(500));
    }
    vnb::DeviceEntry entry;
    entry.teardown = std::make_shared<std::latch>(1);
    // A weak pointer does not keep the latch alive, so it expires as soon as the last owner lets
    // go.
    const std::weak_ptr<std::latch> heldByEntry = entry.teardown;
    ASSERT_TRUE(vnb::registry::insertIfAbsent(7, entry, state->devices));
    // Drops the local reference, leaving the registry's copy as the only owner; otherwise the
    // latch would outlive the state and the check at the end would fail.
    entry = vnb::DeviceEntry{};
    auto watcher = std::make_shared<vnb::AdvertisementWatcherState>();
    const std::weak_ptr<vnb::AdvertisementWatcherState> heldByScanning = watcher;
    // Moved, not copied, for the same reason: no local owner may remain.
    state->scanning.current = std::move(watcher);

    // Both must still be alive here, or their expiry after the reset would prove nothing about the
    // destruction.
    ASSERT_FALSE(heldByEntry.expired());
    ASSERT_FALSE(heldByScanning.expired());
    state.reset();
    EXPECT_TRUE(heldByEntry.expired()) << "the registry's entry outlived the state";
    EXPECT_TRUE(heldByScanning.expired()) << "the watcher's state outlived the state";
}

}  // namespace
