#include "core/record.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <vostrel_sim/control.hpp>

namespace sim {
namespace {

// Operation names looked up by string_view without building a string.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

struct RecordedCall {
    uint64_t sequence;
    const std::string* operation;  // a key of the shard's counts, stable until cleared
    std::string detail;
};

// One thread's record. Its owner is the only writer, so the mutex is taken
// by someone else only while a test reads or clears the record: recording
// never waits for another recording thread.
using Counts = std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>>;

struct Shard {
    std::mutex mutex;
    Counts counts;
    std::deque<RecordedCall> recent;  // oldest first
    // Operation names are nearly always the same literals: the entry last
    // found for a name's address, checked against the name before use.
    struct Found {
        const char* name = nullptr;
        Counts::value_type* entry = nullptr;
    };
    std::array<Found, 64> found{};

    Counts::value_type& count(std::string_view operation) {
        Found& slot = found[(reinterpret_cast<uintptr_t>(operation.data()) >> 3) % found.size()];
        if (slot.name == operation.data() && slot.entry->first == operation) return *slot.entry;
        auto it = counts.find(operation);
        if (it == counts.end()) it = counts.emplace(std::string(operation), 0).first;
        slot = {operation.data(), &*it};  // elements keep their address as the map grows
        return *it;
    }
    void clear() {
        recent.clear();
        counts.clear();
        found.fill({});
    }
};

struct Ledger {
    // Guards the list of shards and the live-object counters, not the calls.
    std::mutex mutex;
    // Shards are never freed: what a thread recorded stays readable after the
    // thread ends, and a shard given back is handed to the next new thread.
    std::vector<std::unique_ptr<Shard>> shards;
    std::vector<Shard*> unused;
    // Counters are never removed, so references to them stay valid.
    std::map<std::string, std::unique_ptr<std::atomic<int64_t>>, std::less<>> live;
    // relaxed: a call that happens before another takes the earlier number
    // (coherence of one atomic), which is all the order a reader needs.
    std::atomic<uint64_t> nextSequence{0};
    // The sequence number at which the shards are next trimmed to the newest
    // details; read by every call, written once per trim (relaxed: a late
    // view only trims a little later).
    std::atomic<uint64_t> trimAt{2 * vsim::kRecordedCallDetails};
    std::atomic<int64_t> registrations{0};
    std::atomic<int64_t> absorbed{0};
};

Ledger& ledger() {
    static Ledger* instance = new Ledger;  // outlives every runtime object
    return *instance;
}

Shard* acquireShard() {
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    if (!l.unused.empty()) {
        Shard* shard = l.unused.back();
        l.unused.pop_back();
        return shard;
    }
    return l.shards.emplace_back(std::make_unique<Shard>()).get();
}

// The calling thread's shard, taken on its first call and given back when the
// thread ends (the pool retires workers; their records stay).
class ThreadShard {
public:
    ThreadShard() : shard_(acquireShard()) {}
    ~ThreadShard() {
        auto& l = ledger();
        std::lock_guard lock(l.mutex);
        l.unused.push_back(shard_);
    }
    ThreadShard(const ThreadShard&) = delete;
    ThreadShard& operator=(const ThreadShard&) = delete;
    Shard& get() const { return *shard_; }

private:
    Shard* shard_;
};

Shard& threadShard() {
    thread_local ThreadShard shard;
    return shard.get();
}

// Runs `visit(shard)` for every shard, each under its own lock.
template <class Visit>
void forEachShard(Visit&& visit) {
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    for (const auto& shard : l.shards) {
        std::lock_guard shardLock(shard->mutex);
        visit(*shard);
    }
}

// The most recent calls of all threads in the order they were made, then
// those that `keep` names.
template <class Keep>
std::vector<vsim::Call> recentCalls(Keep&& keep) {
    std::vector<vsim::Call> out;
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    std::vector<std::unique_lock<std::mutex>> shardLocks;
    std::vector<const RecordedCall*> merged;
    for (const auto& shard : l.shards) {
        shardLocks.emplace_back(shard->mutex);
        for (const auto& call : shard->recent) merged.push_back(&call);
    }
    std::sort(merged.begin(), merged.end(), [](const auto* a, const auto* b) { return a->sequence < b->sequence; });
    // Each shard keeps its own most recent calls; together only the newest
    // of all count as recent.
    const size_t first = merged.size() > vsim::kRecordedCallDetails ? merged.size() - vsim::kRecordedCallDetails : 0;
    for (size_t i = first; i < merged.size(); ++i)
        if (keep(*merged[i]->operation)) out.push_back({*merged[i]->operation, merged[i]->detail});
    return out;
}

// Keeps only the newest kRecordedCallDetails details of all shards. Runs once
// every kRecordedCallDetails calls, so that the threads together hold at most
// twice that many.
void trimToNewest() {
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    std::vector<std::unique_lock<std::mutex>> shardLocks;
    std::vector<uint64_t> sequences;
    for (const auto& shard : l.shards) {
        shardLocks.emplace_back(shard->mutex);
        for (const auto& call : shard->recent) sequences.push_back(call.sequence);
    }
    if (sequences.size() > vsim::kRecordedCallDetails) {
        const auto oldestKept = sequences.end() - vsim::kRecordedCallDetails;
        std::nth_element(sequences.begin(), oldestKept, sequences.end());
        for (const auto& shard : l.shards)
            while (!shard->recent.empty() && shard->recent.front().sequence < *oldestKept) shard->recent.pop_front();
    }
    // At most kRecordedCallDetails more before the next trim.
    l.trimAt.store(l.nextSequence.load(std::memory_order_relaxed) + vsim::kRecordedCallDetails,
                   std::memory_order_relaxed);
}

}  // namespace

// relaxed: a switch made between runs, not a hand-over of data.
std::atomic<bool> callRecording{true};

void recordCall(std::string_view operation, std::string detail) {
    if (!callRecording.load(std::memory_order_relaxed)) return;
    auto& l = ledger();
    const uint64_t sequence = l.nextSequence.fetch_add(1, std::memory_order_relaxed);
    if (sequence >= l.trimAt.load(std::memory_order_relaxed)) trimToNewest();
    Shard& shard = threadShard();
    std::lock_guard lock(shard.mutex);
    auto& count = shard.count(operation);
    ++count.second;
    shard.recent.push_back({sequence, &count.first, std::move(detail)});
}

std::atomic<int64_t>& liveCounter(std::string_view className) {
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    auto it = l.live.find(className);
    if (it == l.live.end())
        it = l.live.emplace(std::string(className), std::make_unique<std::atomic<int64_t>>(0)).first;
    return *it->second;
}

// relaxed: the counts are read by tests after the pool has gone quiet.
void countCreated(std::atomic<int64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

void countDestroyed(std::atomic<int64_t>& counter) { counter.fetch_sub(1, std::memory_order_relaxed); }

void objectCreated(std::string_view className) { countCreated(liveCounter(className)); }
void objectDestroyed(std::string_view className) { countDestroyed(liveCounter(className)); }

void registrationAdded() { ledger().registrations.fetch_add(1, std::memory_order_relaxed); }
void registrationRemoved() { ledger().registrations.fetch_sub(1, std::memory_order_relaxed); }
void handlerFailureAbsorbed() { ledger().absorbed.fetch_add(1, std::memory_order_relaxed); }

}  // namespace sim

namespace vsim {

std::vector<Call> calls() {
    return sim::recentCalls([](const std::string&) { return true; });
}

std::vector<Call> calls(std::string_view operation) {
    return sim::recentCalls([operation](const std::string& name) { return name == operation; });
}

int64_t callCount(std::string_view operation) {
    int64_t total = 0;
    sim::forEachShard([&](const sim::Shard& shard) {
        auto it = shard.counts.find(operation);
        if (it != shard.counts.end()) total += it->second;
    });
    return total;
}

void clearCalls() {
    sim::forEachShard([](sim::Shard& shard) { shard.clear(); });
}

void setCallRecording(bool on) { sim::callRecording.store(on, std::memory_order_relaxed); }

// The sum of the class counters: no counter shared by every class.
int64_t liveObjects() {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    int64_t total = 0;
    for (const auto& [name, counter] : l.live) total += counter->load(std::memory_order_relaxed);
    return total;
}

int64_t liveObjects(std::string_view className) {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    auto it = l.live.find(className);
    return it == l.live.end() ? 0 : it->second->load(std::memory_order_relaxed);
}

int64_t liveRegistrations() { return sim::ledger().registrations.load(); }
int64_t absorbedHandlerFailures() { return sim::ledger().absorbed.load(); }

}  // namespace vsim
