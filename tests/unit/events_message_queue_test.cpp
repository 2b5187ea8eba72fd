// The bounded queue on its own: hand-over, order, laps, waiting producers and
// many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "events/message_queue.hpp"
#include "events/queues.hpp"

namespace {

using vnb::MessageQueue;

// An element that says who pushed it and counts its live copies.
struct Tagged {
    static inline std::atomic<int> live{0};
    int producer = -1;
    int sequence = -1;
    bool owns = false;

    Tagged() = default;
    Tagged(int p, int s) : producer(p), sequence(s), owns(true) { ++live; }
    Tagged(Tagged&& other) noexcept : producer(other.producer), sequence(other.sequence), owns(other.owns) {
        other.owns = false;
    }
    Tagged& operator=(Tagged&& other) noexcept {
        if (this != &other) {
            release();
            producer = other.producer;
            sequence = other.sequence;
            owns = std::exchange(other.owns, false);
        }
        return *this;
    }
    ~Tagged() { release(); }
    void release() noexcept {
        if (owns) --live;
        owns = false;
    }
};

// An element whose move into the queue can wait at a gate: its producer then
// holds a ticket whose slot it has not written yet.
struct Gated {
    static inline std::atomic<bool> entered{false};
    static inline std::atomic<bool> open{false};
    int value = 0;
    bool gated = false;

    Gated() = default;
    Gated(int v, bool g) : value(v), gated(g) {}
    Gated(Gated&& other) noexcept : value(other.value) {
        if (other.gated) {
            entered = true;
            while (!open.load()) std::this_thread::yield();
        }
    }
    Gated& operator=(Gated&& other) noexcept {
        value = other.value;
        return *this;
    }
};

vnb::QueuedMessage messageOf(int32_t type, size_t size) {
    vnb::QueuedMessage m(type, static_cast<int32_t>(size));
    for (size_t i = 0; i < size; ++i) m.bytes.get()[i] = static_cast<uint8_t>(i * 7 + 1);
    return m;
}

// Messages up to the inline size travel inside the element; longer ones keep
// their one heap block, which moves through the queue without a copy.
TEST(MessageQueue, HandsOverEachMessageOnceWithItsBytesAndIsEmptyOtherwise) {
    for (size_t size : {size_t{0}, size_t{16}, vnb::kInlineMessageBytes, vnb::kInlineMessageBytes + 1, size_t{4000}}) {
        MessageQueue<vnb::QueuedMessage> queue(4);
        vnb::QueuedMessage out;
        EXPECT_FALSE(queue.tryPop(out));

        auto in = messageOf(3, size);
        const std::vector<uint8_t> expected(in.bytes.get(), in.bytes.get() + size);
        const bool inBlock = in.bytes.inBlock();
        const uint8_t* block = in.bytes.get();
        EXPECT_EQ(inBlock, size > vnb::kInlineMessageBytes) << size;
        queue.push(std::move(in));
        EXPECT_EQ(in.length, 0);  // the source gave its bytes up
        EXPECT_FALSE(in.bytes.inBlock());

        ASSERT_TRUE(queue.tryPop(out)) << size;
        EXPECT_EQ(out.eventType, 3);
        EXPECT_EQ(out.length, static_cast<int32_t>(size));
        EXPECT_EQ(std::vector<uint8_t>(out.bytes.get(), out.bytes.get() + size), expected) << size;
        if (inBlock) {
            EXPECT_EQ(out.bytes.get(), block);
        }

        vnb::QueuedMessage untouched = messageOf(9, 1);
        EXPECT_FALSE(queue.tryPop(untouched));
        EXPECT_EQ(untouched.eventType, 9);
        EXPECT_EQ(untouched.bytes.get()[0], 1);
    }
}

TEST(MessageQueue, SlotsAreCacheLinesAndTheCountersDoNotShareOne) {
    static_assert(alignof(MessageQueue<vnb::QueuedMessage>) == 64);
    static_assert(sizeof(MessageQueue<vnb::QueuedMessage>) % 64 == 0);
    EXPECT_EQ(vnb::eventQueue().capacity(), 512u);
    EXPECT_EQ(vnb::errorEventQueue().capacity(), 512u);
    EXPECT_EQ(vnb::advertisementQueue().capacity(), 1024u);
}

// Capacities that are not powers of two, and many laps: every element comes
// out once and in order.
TEST(MessageQueue, AlternatingPushAndPopOverManyLaps) {
    for (uint64_t capacity : {uint64_t{1}, uint64_t{3}, uint64_t{512}}) {
        MessageQueue<Tagged> queue(capacity);
        for (int i = 0; i < 10000; ++i) {
            queue.push(Tagged(0, i));
            Tagged out;
            ASSERT_TRUE(queue.tryPop(out)) << capacity << " " << i;
            ASSERT_EQ(out.sequence, i);
            ASSERT_FALSE(queue.tryPop(out));
        }
        // Also with the ring kept full at every step.
        for (uint64_t i = 0; i < capacity; ++i) queue.push(Tagged(1, static_cast<int>(i)));
        for (int i = 0; i < 3000; ++i) {
            Tagged out;
            ASSERT_TRUE(queue.tryPop(out));
            ASSERT_EQ(out.sequence, i);
            queue.push(Tagged(1, i + static_cast<int>(capacity)));
        }
    }
    EXPECT_EQ(Tagged::live.load(), 0);
}

TEST(MessageQueue, FullQueueHoldsTheProducerUntilOnePop) {
    MessageQueue<Tagged> queue(512);
    for (int i = 0; i < 512; ++i) queue.push(Tagged(0, i));

    std::atomic<bool> pushed{false};
    std::thread late([&] {
        queue.push(Tagged(0, 512));
        pushed = true;
    });
    for (int i = 0; i < 1000 && !pushed; ++i) std::this_thread::yield();
    EXPECT_FALSE(pushed.load());

    Tagged out;
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out.sequence, 0);
    late.join();
    EXPECT_TRUE(pushed.load());

    for (int i = 1; i <= 512; ++i) {
        ASSERT_TRUE(queue.tryPop(out));
        EXPECT_EQ(out.sequence, i);  // the late element comes after the 511 before it
    }
    EXPECT_FALSE(queue.tryPop(out));
}

TEST(MessageQueue, FrontReservedButNotWrittenHidesTheElementsBehindIt) {
    MessageQueue<Gated> queue(8);
    std::thread slow([&] { queue.push(Gated(1, true)); });
    while (!Gated::entered.load()) std::this_thread::yield();
    queue.push(Gated(2, false));  // written, but behind the unwritten front

    Gated out;
    EXPECT_FALSE(queue.tryPop(out));
    Gated::open = true;
    slow.join();

    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out.value, 1);
    ASSERT_TRUE(queue.tryPop(out));
    EXPECT_EQ(out.value, 2);
    EXPECT_FALSE(queue.tryPop(out));
}

TEST(MessageQueue, DestroyingAQueueFreesWhatItStillHolds) {
    {
        MessageQueue<Tagged> queue(4);
        for (int i = 0; i < 3; ++i) queue.push(Tagged(0, i));
        Tagged out;
        ASSERT_TRUE(queue.tryPop(out));
        EXPECT_EQ(Tagged::live.load(), 3);
    }
    EXPECT_EQ(Tagged::live.load(), 0);
}

// Producers and consumers at once on a small ring, so that producers wait
// often: every element arrives exactly once, and each consumer sees the
// elements of one producer in the order that producer pushed them.
TEST(MessageQueue, ManyProducersAndConsumersDeliverEachElementOnceInProducerOrder) {
    constexpr int kProducers = 6, kConsumers = 4, kPerProducer = 20000;
    MessageQueue<Tagged> queue(16);
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> delivered{0};
    std::atomic<bool> orderBroken{false};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int s = 0; s < kPerProducer; ++s) queue.push(Tagged(p, s));
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            std::vector<int> last(kProducers, -1);
            Tagged out;
            while (delivered.load() < kProducers * kPerProducer) {
                if (!queue.tryPop(out)) {
                    std::this_thread::yield();
                    continue;
                }
                if (out.sequence <= last[static_cast<size_t>(out.producer)]) orderBroken = true;
                last[static_cast<size_t>(out.producer)] = out.sequence;
                seen[static_cast<size_t>(out.producer * kPerProducer + out.sequence)]++;
                delivered++;
            }
        });
    for (auto& t : threads) t.join();

    EXPECT_FALSE(orderBroken.load());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "element " << i;
    Tagged out;
    EXPECT_FALSE(queue.tryPop(out));
    EXPECT_EQ(Tagged::live.load(), 0);
}

}  // namespace
