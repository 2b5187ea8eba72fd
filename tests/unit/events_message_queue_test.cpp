// The bounded queue on its own: hand-over, order, laps, waiting producers and
// many threads at once.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "events/message_queue.hpp"
#include "events/queues.hpp"
#include "support/advertising_host.hpp"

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
    for (size_t i = 0; i < size; ++i) m.data()[i] = static_cast<uint8_t>(i * 7 + 1);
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
        const std::vector<uint8_t> expected(in.data(), in.data() + size);
        const bool inBlock = decltype(vnb::QueuedMessage::bytes)::inBlock(size);
        const uint8_t* block = in.data();
        queue.push(std::move(in));
        EXPECT_EQ(in.length, 0);  // the source gave its bytes up

        ASSERT_TRUE(queue.tryPop(out)) << size;
        EXPECT_EQ(out.eventType, 3);
        EXPECT_EQ(out.length, static_cast<int32_t>(size));
        EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + size), expected) << size;
        const auto element = reinterpret_cast<uintptr_t>(&out);
        const auto bytes = reinterpret_cast<uintptr_t>(out.data());
        EXPECT_EQ(bytes >= element && bytes < element + sizeof(out), !inBlock) << size;
        if (inBlock) {
            EXPECT_EQ(out.data(), block);
        }

        vnb::QueuedMessage untouched = messageOf(9, 1);
        EXPECT_FALSE(queue.tryPop(untouched));
        EXPECT_EQ(untouched.eventType, 9);
        EXPECT_EQ(untouched.data()[0], 1);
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

// The scheduler's state letter of one thread of this process ('R' running or
// runnable, 'S' asleep, ...).
char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');  // the name may hold spaces
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Producers held by a full queue: each spins briefly, then sleeps (the
// scheduler shows it asleep, not runnable) until a pop frees its slot; then
// it completes, and its element comes after the ones before it.
TEST(MessageQueue, ProducersHeldByAFullQueueSleepUntilAPopFreesTheirSlot) {
    constexpr int kCapacity = 512, kLate = 3;
    MessageQueue<Tagged> queue(kCapacity);
    for (int i = 0; i < kCapacity; ++i) queue.push(Tagged(0, i));

    std::atomic<int> pushed{0};
    std::vector<std::atomic<pid_t>> tids(kLate);
    std::vector<std::thread> late;
    for (int n = 0; n < kLate; ++n)
        late.emplace_back([&, n] {
            tids[static_cast<size_t>(n)] = static_cast<pid_t>(::syscall(SYS_gettid));
            queue.push(Tagged(1, n));
            pushed++;
        });
    for (auto& tid : tids) {
        EXPECT_TRUE(host::eventually([&] { return tid.load() != 0 && threadState(tid.load()) == 'S'; },
                                     std::chrono::seconds(20)))
            << "a producer waiting for room never went to sleep";
    }
    EXPECT_EQ(pushed.load(), 0);

    std::vector<std::pair<int, int>> order;  // producer, sequence
    Tagged out;
    for (int freed = 0; freed < kLate; ++freed) {
        ASSERT_TRUE(queue.tryPop(out));
        order.emplace_back(out.producer, out.sequence);
    }
    for (auto& t : late) t.join();
    EXPECT_EQ(pushed.load(), kLate);
    while (queue.tryPop(out)) order.emplace_back(out.producer, out.sequence);
    ASSERT_EQ(order.size(), size_t{kCapacity + kLate});
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i].first, i < kCapacity ? 0 : 1) << i;  // the late ones come last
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
