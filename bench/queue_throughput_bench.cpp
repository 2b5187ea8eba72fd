// The event queue against bounded peers, in the same run and on equal terms:
// every queue holds 512 elements and never grows, all carry the same 16-byte
// element, every thread that finds nothing to take (or, for a peer without a
// waiting push, no room) backs off the same way, and throughput is counted
// at the consumers: items_per_second is messages taken out per second of wall
// time, every message pushed is taken out.
//
// Peers: a bounded MPMC queue written here from Vyukov's published algorithm
// (the reference the event queue must keep up with), boost::lockfree::queue
// with a fixed capacity, and moodycamel::ConcurrentQueue preallocated and
// filled only with try_enqueue (so it cannot grow past its capacity), also
// with a producer or consumer token per thread (it then orders messages per
// producer only, which the event queue may not).
//
// Arguments: producers, consumers (1:1, 2:2, 4:4, 8:1, 1:8). Each producer
// pushes kBatch messages per iteration, each consumer takes its share.
//
// The event queue and the reference also run in turn within one benchmark
// per configuration (MessageQueue_and_Vyukov_reference_in_turn), a round of
// each at a time on the same threads: many threads on a shared machine meet
// load that comes and goes, which two benchmarks run one after the other
// meet at different moments.
//
// Messages of 100 bytes, 1:1: the event queue's own element (bytes inside the
// element, no heap block) and the same message in a heap block allocated by
// the producer and freed by the consumer, beside the no-allocation rate of
// the 16-byte element above. Their floors: the reference queue carrying the
// same 176-byte element in 192-byte cells (what the three cache lines of an
// event queue slot cost between two cores, against its own 16-byte rate), and
// one thread copying the 100 bytes into a 192-byte slot and out again (the
// copies alone).
#include <benchmark/benchmark.h>

#include <concurrentqueue/concurrentqueue.h>
#include <boost/lockfree/queue.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "events/message_queue.hpp"
#include "events/queues.hpp"

namespace {

constexpr int kBatch = 64;
constexpr uint64_t kCapacity = vnb::kEventQueueCapacity;
constexpr size_t kMessageBytes = 100;

struct Item {
    uint64_t sequence = 0;
    uint64_t producer = 0;
};

// How every waiting thread of the benchmark backs off, whatever the queue: a
// few pauses, then giving the processor up.
class Backoff {
public:
    void wait() {
        if (++rounds_ < 16) {
            vnb::queue_detail::cpuPause();
        } else {
            std::this_thread::yield();
        }
    }
    void reset() { rounds_ = 0; }

private:
    int rounds_ = 0;
};

// Retries a push that can fail on a full queue, with the common backoff.
template <class TryPush>
void pushWithBackoff(TryPush&& tryPush) {
    Backoff backoff;
    while (!tryPush()) backoff.wait();
}

// Vyukov's bounded MPMC queue: each cell carries a sequence number; a
// producer claims position p when its cell's sequence is p, a consumer when
// it is p + 1. Cells are whole cache lines, like the event queue's slots.
template <class T>
class VyukovQueue {
public:
    explicit VyukovQueue(size_t capacity) : mask_(capacity - 1), cells_(new Cell[capacity]) {
        for (size_t i = 0; i < capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    bool tryPush(const T& value) noexcept {
        // relaxed: the position is only a guess until the exchange below.
        size_t position = enqueuePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            // acquire: the consumer of the cell's previous lap is done with it.
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position);
            if (difference == 0) {
                // relaxed: the cell's sequence orders the hand-over.
                if (enqueuePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    // release: the value is written before a consumer sees it.
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;  // full
            } else {
                // relaxed: as the first load.
                position = enqueuePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    bool tryPop(T& out) noexcept {
        // relaxed: the position is only a guess until the exchange below.
        size_t position = dequeuePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            // acquire: the producer's value is visible once its sequence is.
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position + 1);
            if (difference == 0) {
                // relaxed: the cell's sequence orders the hand-over.
                if (dequeuePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    out = cell.value;
                    // release: the value is read before the next producer writes.
                    cell.sequence.store(position + mask_ + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;  // empty
            } else {
                // relaxed: as the first load.
                position = dequeuePosition_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct alignas(vnb::kCacheLine) Cell {
        std::atomic<size_t> sequence{0};
        T value{};
    };
    const size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(vnb::kCacheLine) std::atomic<size_t> enqueuePosition_{0};
    alignas(vnb::kCacheLine) std::atomic<size_t> dequeuePosition_{0};
    unsigned char padding_[vnb::kCacheLine - sizeof(std::atomic<size_t>)] = {};
};

template <class T>
struct OwnQueue {
    vnb::MessageQueue<T> queue{kCapacity};
    void push(T&& value) { queue.push(std::move(value)); }
    bool tryPop(T& out) { return queue.tryPop(out); }
};

template <class T>
struct VyukovPeerOf {
    VyukovQueue<T> queue{kCapacity};
    void push(T&& item) {
        pushWithBackoff([&] { return queue.tryPush(item); });
    }
    bool tryPop(T& out) { return queue.tryPop(out); }
};
using VyukovPeer = VyukovPeerOf<Item>;

struct BoostLockfreePeer {
    boost::lockfree::queue<Item, boost::lockfree::capacity<kCapacity>> queue;
    void push(Item&& item) {
        pushWithBackoff([&] { return queue.bounded_push(item); });
    }
    bool tryPop(Item& out) { return queue.pop(out); }
};

struct ConcurrentQueuePeer {
    moodycamel::ConcurrentQueue<Item> queue{kCapacity};
    void push(Item&& item) {
        pushWithBackoff([&] { return queue.try_enqueue(item); });
    }
    bool tryPop(Item& out) { return queue.try_dequeue(out); }
};

// The same queue, each thread with a token of its own: the queue then keeps
// a sub-queue per producer and orders messages only within one, which the
// event queue (one order over all producers) may not. The tokens belong to
// the peer, so that they go before its queue does; a thread finds its own
// by the slot it took on its first call.
// The queue's token paths inline a dereference that GCC cannot prove safe.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
class ConcurrentQueueTokensPeer {
public:
    void push(Item&& item) {
        auto& token = tokensOf(producerTokens_);
        pushWithBackoff([&] { return queue_.try_enqueue(token, item); });
    }
    bool tryPop(Item& out) { return queue_.try_dequeue(tokensOf(consumerTokens_), out); }

private:
    static constexpr size_t kThreads = 64;

    template <class Token>
    Token& tokensOf(std::array<std::unique_ptr<Token>, kThreads>& tokens) {
        thread_local uint64_t peer = 0;
        thread_local size_t slot = 0;
        if (peer != id_) {
            peer = id_;
            // relaxed: only the slots' distinctness matters.
            slot = nextSlot_.fetch_add(1, std::memory_order_relaxed) % kThreads;
        }
        if (!tokens[slot]) tokens[slot] = std::make_unique<Token>(queue_);
        return *tokens[slot];
    }

    // relaxed: an identity, not a hand-over.
    static inline std::atomic<uint64_t> peers_{0};
    const uint64_t id_ = peers_.fetch_add(1, std::memory_order_relaxed) + 1;
    std::atomic<size_t> nextSlot_{0};
    moodycamel::ConcurrentQueue<Item> queue_{kCapacity};
    std::array<std::unique_ptr<moodycamel::ProducerToken>, kThreads> producerTokens_;
    std::array<std::unique_ptr<moodycamel::ConsumerToken>, kThreads> consumerTokens_;
};
#pragma GCC diagnostic pop

Item makeItem(int64_t sequence) { return Item{static_cast<uint64_t>(sequence), 0}; }
uint64_t touch(const Item& item) { return item.sequence; }

// A 100-byte event message as the library queues it.
vnb::QueuedMessage makeInlineMessage(int64_t sequence) {
    vnb::QueuedMessage m(1, static_cast<int32_t>(kMessageBytes));
    std::memset(m.data(), static_cast<int>(sequence & 0x7F), kMessageBytes);
    return m;
}
uint64_t touch(const vnb::QueuedMessage& m) {
    uint8_t copy[kMessageBytes];
    std::memcpy(copy, m.data(), kMessageBytes);  // the copy into the host's buffer
    benchmark::DoNotOptimize(copy);
    return copy[0];
}

// The same message as a plain 176-byte value (the event queue's element size),
// copied whole into the reference queue's cell and out of it.
struct InlinePayload {
    int32_t eventType = 0;
    int32_t length = 0;
    uint8_t bytes[vnb::kInlineMessageBytes];
};
static_assert(sizeof(InlinePayload) == sizeof(vnb::QueuedMessage));
InlinePayload makeInlinePayload(int64_t sequence) {
    InlinePayload m{1, static_cast<int32_t>(kMessageBytes), {}};
    std::memset(m.bytes, static_cast<int>(sequence & 0x7F), kMessageBytes);
    return m;
}
uint64_t touch(const InlinePayload& m) {
    uint8_t copy[kMessageBytes];
    std::memcpy(copy, m.bytes, kMessageBytes);
    benchmark::DoNotOptimize(copy);
    return copy[0];
}

// The same message in a heap block of its own, handed over by pointer.
struct HeapMessage {
    int32_t eventType = 0;
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
};
HeapMessage makeHeapMessage(int64_t sequence) {
    HeapMessage m{1, static_cast<int32_t>(kMessageBytes), std::make_unique_for_overwrite<uint8_t[]>(kMessageBytes)};
    std::memset(m.bytes.get(), static_cast<int>(sequence & 0x7F), kMessageBytes);
    return m;
}
uint64_t touch(const HeapMessage& m) {
    uint8_t copy[kMessageBytes];
    std::memcpy(copy, m.bytes.get(), kMessageBytes);
    benchmark::DoNotOptimize(copy);
    return copy[0];
}

// This thread's part of moving `perProducer` messages from every producer to
// the consumers: a producer pushes its messages, a consumer takes its share.
template <class Queue, class Element, auto make>
void moveMessages(Queue& queue, bool producing, int perProducer, int share, int64_t& sequence) {
    if (producing) {
        for (int i = 0; i < perProducer; ++i) queue.push(make(sequence++));
        return;
    }
    Element taken;
    Backoff backoff;
    for (int count = 0; count < share;) {
        if (queue.tryPop(taken)) {
            benchmark::DoNotOptimize(touch(taken));
            ++count;
            backoff.reset();
        } else {
            backoff.wait();
        }
    }
}

template <class Queue, class Element, auto make>
void Transfer(benchmark::State& state) {
    static std::unique_ptr<Queue> queue;
    const auto producers = static_cast<int>(state.range(0));
    const auto consumers = static_cast<int>(state.range(1));
    if (state.thread_index() == 0) queue = std::make_unique<Queue>();
    const bool producing = state.thread_index() < producers;
    const int share = producers * kBatch / consumers;
    int64_t sequence = 0;
    for (auto _ : state) moveMessages<Queue, Element, make>(*queue, producing, kBatch, share, sequence);
    if (!producing) state.SetItemsProcessed(state.iterations() * share);
}

using Clock = std::chrono::steady_clock;

// Where all threads of a benchmark meet between rounds. Arrivals spin, then
// give the processor up, as every waiting thread of the benchmark does, so
// that a round starts within a moment of the last arrival; each thread learns
// when that was.
class RoundBarrier {
public:
    explicit RoundBarrier(int threads) : threads_(threads) {}

    Clock::time_point arriveAndWait() {
        // acquire: the time noted by the last arrival of this generation.
        const uint64_t generation = generation_.load(std::memory_order_acquire);
        // acq_rel: the last arrival sees every other thread's round finished.
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            arrived_.store(0, std::memory_order_relaxed);
            lastArrival_ = Clock::now();
            // release: the reset and the time, before any thread goes on.
            generation_.store(generation + 1, std::memory_order_release);
            return lastArrival_;
        }
        Backoff backoff;
        while (generation_.load(std::memory_order_acquire) == generation) backoff.wait();
        // No thread writes it again before this one has arrived once more.
        return lastArrival_;
    }

private:
    const int threads_;
    alignas(vnb::kCacheLine) std::atomic<int> arrived_{0};
    alignas(vnb::kCacheLine) std::atomic<uint64_t> generation_{0};
    Clock::time_point lastArrival_;
};

// The event queue and a peer in turn on the same threads, a round of each at
// a time (which goes first alternates), each round timed from the moment all
// threads are ready until all have finished: machine load that comes and goes
// meets both alike, where two benchmarks run one after the other meet
// different moments. Counter own_to_peer: the event queue's rate over the
// peer's, both rounds moving the same messages.
template <class Peer>
void InTurn(benchmark::State& state) {
    constexpr int kRound = 2048;  // per producer: long beside a meeting of the threads
    static std::unique_ptr<OwnQueue<Item>> own;
    static std::unique_ptr<Peer> peer;
    static std::unique_ptr<RoundBarrier> barrier;
    const auto producers = static_cast<int>(state.range(0));
    const auto consumers = static_cast<int>(state.range(1));
    if (state.thread_index() == 0) {
        own = std::make_unique<OwnQueue<Item>>();
        peer = std::make_unique<Peer>();
        barrier = std::make_unique<RoundBarrier>(producers + consumers);
    }
    const bool producing = state.thread_index() < producers;
    const int share = producers * kRound / consumers;
    int64_t sequence = 0;
    Clock::duration ownTime{};
    Clock::duration peerTime{};
    bool ownFirst = true;
    for (auto _ : state) {
        const auto start = barrier->arriveAndWait();
        if (ownFirst)
            moveMessages<OwnQueue<Item>, Item, makeItem>(*own, producing, kRound, share, sequence);
        else
            moveMessages<Peer, Item, makeItem>(*peer, producing, kRound, share, sequence);
        const auto between = barrier->arriveAndWait();
        if (ownFirst)
            moveMessages<Peer, Item, makeItem>(*peer, producing, kRound, share, sequence);
        else
            moveMessages<OwnQueue<Item>, Item, makeItem>(*own, producing, kRound, share, sequence);
        const auto end = barrier->arriveAndWait();
        (ownFirst ? ownTime : peerTime) += between - start;
        (ownFirst ? peerTime : ownTime) += end - between;
        ownFirst = !ownFirst;
    }
    // Counters add up over the threads: one thread reports.
    if (state.thread_index() == 0)
        state.counters["own_to_peer"] = static_cast<double>(peerTime.count()) / static_cast<double>(ownTime.count());
}

// One thread pushing a batch and taking it out again: the cost of the two
// operations themselves, without any waiting between threads.
template <class Queue, class Element, auto make>
void Uncontended(benchmark::State& state) {
    Queue queue;
    int64_t sequence = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) queue.push(make(sequence++));
        Element taken;
        for (int i = 0; i < kBatch; ++i) {
            queue.tryPop(taken);
            benchmark::DoNotOptimize(touch(taken));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One thread writing each 100-byte message, copying it into a 192-byte slot
// of a ring as large as the queues' and out of it again, and reading it as a
// consumer does: the copies a 100-byte message needs at the least.
void CopiesThroughSlots(benchmark::State& state) {
    struct alignas(vnb::kCacheLine) Slot {
        uint8_t bytes[vnb::queue_detail::kSlotBytes<vnb::QueuedMessage>];
    };
    std::vector<Slot> ring(kCapacity);
    int64_t sequence = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            uint8_t message[kMessageBytes];
            std::memset(message, static_cast<int>(sequence & 0x7F), kMessageBytes);
            uint8_t* slot = ring[static_cast<size_t>(sequence++) % kCapacity].bytes;
            std::memcpy(slot, message, kMessageBytes);
            benchmark::ClobberMemory();
            uint8_t taken[kMessageBytes];
            std::memcpy(taken, slot, kMessageBytes);
            benchmark::DoNotOptimize(taken);
            uint8_t copy[kMessageBytes];
            std::memcpy(copy, taken, kMessageBytes);  // the copy into the host's buffer
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class Queue, class Element, auto make>
void registerQueue(const char* name, int producers, int consumers) {
    benchmark::RegisterBenchmark(name, &Transfer<Queue, Element, make>)
        ->Args({producers, consumers})
        ->ArgNames({"producers", "consumers"})
        ->Threads(producers + consumers)
        ->UseRealTime();
}

// One registration per configuration (a thread count belongs to its own
// producer and consumer counts), the queues side by side so that they meet
// the same machine load.
const bool registered = [] {
    benchmark::RegisterBenchmark("MessageQueue/uncontended", &Uncontended<OwnQueue<Item>, Item, makeItem>);
    benchmark::RegisterBenchmark("Vyukov_reference/uncontended", &Uncontended<VyukovPeer, Item, makeItem>);
    benchmark::RegisterBenchmark("boost_lockfree_queue/uncontended", &Uncontended<BoostLockfreePeer, Item, makeItem>);
    benchmark::RegisterBenchmark("moodycamel_ConcurrentQueue/uncontended",
                                 &Uncontended<ConcurrentQueuePeer, Item, makeItem>);
    for (const auto& [producers, consumers] :
         {std::pair{1, 1}, std::pair{2, 2}, std::pair{4, 4}, std::pair{8, 1}, std::pair{1, 8}}) {
        benchmark::RegisterBenchmark("MessageQueue_and_Vyukov_reference_in_turn", &InTurn<VyukovPeer>)
            ->Args({producers, consumers})
            ->ArgNames({"producers", "consumers"})
            ->Threads(producers + consumers)
            ->UseRealTime();
        registerQueue<OwnQueue<Item>, Item, makeItem>("MessageQueue", producers, consumers);
        registerQueue<VyukovPeer, Item, makeItem>("Vyukov_reference", producers, consumers);
        registerQueue<BoostLockfreePeer, Item, makeItem>("boost_lockfree_queue", producers, consumers);
        registerQueue<ConcurrentQueuePeer, Item, makeItem>("moodycamel_ConcurrentQueue", producers, consumers);
        registerQueue<ConcurrentQueueTokensPeer, Item, makeItem>("moodycamel_ConcurrentQueue_tokens", producers,
                                                                 consumers);
    }
    registerQueue<OwnQueue<vnb::QueuedMessage>, vnb::QueuedMessage, makeInlineMessage>("MessageQueue_100B_inline", 1,
                                                                                       1);
    registerQueue<OwnQueue<HeapMessage>, HeapMessage, makeHeapMessage>("MessageQueue_100B_heap_block", 1, 1);
    registerQueue<VyukovPeerOf<InlinePayload>, InlinePayload, makeInlinePayload>("Vyukov_reference_176B", 1, 1);
    benchmark::RegisterBenchmark("Copies_100B_through_slots", &CopiesThroughSlots);
    return true;
}();

}  // namespace
