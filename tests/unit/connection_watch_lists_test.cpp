// The entry's two watch lists stay of one length, token i belonging to
// characteristic i, even when appending runs out of memory half-way.
#include <new>

#include <gtest/gtest.h>

#include "connection/device_registry.hpp"
#include "frame_allocation_failure.hpp"

namespace {

TEST(WatchListsTest, AnAppendThatRunsOutOfMemoryGrowsNeitherList) {
    vnb::DeviceEntry entry;
    vnb::addWatched(entry, nullptr, 1);
    // Room for a second characteristic but not for its token: only the
    // token's list needs memory.
    entry.watchedCharacteristics.reserve(4);
    {
        testalloc::FailAllocations noMemory(1);
        EXPECT_THROW(vnb::addWatched(entry, nullptr, 2), std::bad_alloc);
    }
    EXPECT_EQ(entry.watchedCharacteristics.size(), 1u);
    EXPECT_EQ(entry.valueChangedTokens.size(), 1u);
    vnb::addWatched(entry, nullptr, 3);
    EXPECT_EQ(entry.valueChangedTokens, (std::vector<rt::event_token>{1, 3}));
    EXPECT_EQ(entry.watchedCharacteristics.size(), 2u);
}

}  // namespace
