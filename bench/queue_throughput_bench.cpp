// Throughput of the event queue against two well-known lock-free queues, in
// the same run: producers push event messages (an owned 32-byte buffer each,
// allocated by the producer and freed by the consumer, as onEvent and the
// retrieval exports do) while consumers poll without waiting.
//
// Arguments: producers, consumers. Each producer pushes kBatch messages per
// iteration; each consumer takes its share of them. items_per_second counts
// messages through the queue per second of wall time. The "uncontended" runs
// push and take a batch on one thread: the operations' own cost.
#include <benchmark/benchmark.h>

#include <concurrentqueue/concurrentqueue.h>
#include <boost/lockfree/queue.hpp>

#include <memory>
#include <thread>

#include "events/message_queue.hpp"
#include "events/queues.hpp"

namespace {

constexpr int kBatch = 64;
constexpr size_t kPayload = 32;
constexpr uint64_t kCapacity = vnb::kEventQueueCapacity;

vnb::QueuedMessage makeMessage(int32_t type) {
    vnb::QueuedMessage m;
    m.eventType = type;
    m.length = static_cast<int32_t>(kPayload);
    m.bytes = std::make_unique_for_overwrite<uint8_t[]>(kPayload);
    m.bytes[0] = static_cast<uint8_t>(type);
    return m;
}

// How every waiting thread of the benchmark backs off, whatever the queue: a
// few pauses, then giving the processor up (a polling host that finds nothing
// does not spin for long either).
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

struct OwnQueue {
    vnb::MessageQueue<vnb::QueuedMessage> queue{kCapacity};
    void push(vnb::QueuedMessage&& m) { queue.push(std::move(m)); }
    bool tryPop(vnb::QueuedMessage& m) { return queue.tryPop(m); }
};

struct ConcurrentQueuePeer {
    moodycamel::ConcurrentQueue<vnb::QueuedMessage> queue{kCapacity};
    void push(vnb::QueuedMessage&& m) { queue.enqueue(std::move(m)); }
    bool tryPop(vnb::QueuedMessage& m) { return queue.try_dequeue(m); }
};

// The peer holds only trivially copyable elements: the same three fields,
// with the buffer as a raw pointer handed over by hand.
struct BoostLockfreePeer {
    struct Raw {
        int32_t eventType;
        int32_t length;
        uint8_t* bytes;
    };
    boost::lockfree::queue<Raw, boost::lockfree::capacity<kCapacity>> queue;
    void push(vnb::QueuedMessage&& m) {
        const Raw raw{m.eventType, m.length, m.bytes.release()};
        Backoff backoff;  // full: wait, as the event queue does
        while (!queue.bounded_push(raw)) backoff.wait();
    }
    bool tryPop(vnb::QueuedMessage& m) {
        Raw raw;
        if (!queue.pop(raw)) return false;
        m.eventType = raw.eventType;
        m.length = raw.length;
        m.bytes.reset(raw.bytes);
        return true;
    }
};

template <class Queue>
void Transfer(benchmark::State& state) {
    static std::unique_ptr<Queue> queue;
    const auto producers = static_cast<int>(state.range(0));
    const auto consumers = static_cast<int>(state.range(1));
    if (state.thread_index() == 0) queue = std::make_unique<Queue>();
    const bool producing = state.thread_index() < producers;
    const int share = producers * kBatch / consumers;
    for (auto _ : state) {
        if (producing) {
            for (int i = 0; i < kBatch; ++i) queue->push(makeMessage(i));
        } else {
            vnb::QueuedMessage m;
            Backoff backoff;
            for (int taken = 0; taken < share;) {
                if (queue->tryPop(m)) {
                    benchmark::DoNotOptimize(m.bytes[0]);
                    ++taken;
                    backoff.reset();
                } else {
                    backoff.wait();
                }
            }
        }
    }
    if (producing) state.SetItemsProcessed(state.iterations() * kBatch);
}

// One thread pushing a batch and taking it out again: the cost of the two
// operations themselves, without any waiting between threads.
template <class Queue>
void Uncontended(benchmark::State& state) {
    Queue queue;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) queue.push(makeMessage(i));
        vnb::QueuedMessage m;
        for (int i = 0; i < kBatch; ++i) {
            queue.tryPop(m);
            benchmark::DoNotOptimize(m.bytes[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One registration per configuration (a thread count belongs to its own
// producer and consumer counts), the three queues side by side so that they
// meet the same machine load.
template <class Queue>
void registerConfiguration(const char* name, int producers, int consumers) {
    benchmark::RegisterBenchmark(name, &Transfer<Queue>)
        ->Args({producers, consumers})
        ->ArgNames({"producers", "consumers"})
        ->Threads(producers + consumers)
        ->UseRealTime();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("MessageQueue/uncontended", &Uncontended<OwnQueue>);
    benchmark::RegisterBenchmark("boost_lockfree_queue/uncontended", &Uncontended<BoostLockfreePeer>);
    benchmark::RegisterBenchmark("moodycamel_ConcurrentQueue/uncontended", &Uncontended<ConcurrentQueuePeer>);
    for (const auto& [producers, consumers] : {std::pair{1, 1}, std::pair{4, 4}, std::pair{8, 1}}) {
        registerConfiguration<OwnQueue>("MessageQueue", producers, consumers);
        registerConfiguration<BoostLockfreePeer>("boost_lockfree_queue", producers, consumers);
        registerConfiguration<ConcurrentQueuePeer>("moodycamel_ConcurrentQueue", producers, consumers);
    }
    return true;
}();

}  // namespace
