#include "record.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <vostrel_sim/control.hpp>

namespace sim {
namespace {

struct Ledger {
    std::mutex mutex;
    // The most recent calls with their details, so that a long-running host
    // (the demo, an example) does not grow without bound; counts are kept
    // for every call ever made.
    std::deque<vsim::Call> calls;
    std::map<std::string, int64_t, std::less<>> callCounts;
    // Counters are never removed, so references to them stay valid.
    std::map<std::string, std::unique_ptr<std::atomic<int64_t>>, std::less<>> live;
    std::atomic<int64_t> registrations{0};
    std::atomic<int64_t> absorbed{0};
};

Ledger& ledger() {
    static Ledger* instance = new Ledger;  // outlives every runtime object
    return *instance;
}

}  // namespace

void recordCall(std::string_view operation, std::string detail) {
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    auto count = l.callCounts.find(operation);
    if (count == l.callCounts.end()) count = l.callCounts.emplace(std::string(operation), 0).first;
    ++count->second;
    if (l.calls.size() == vsim::kRecordedCallDetails) l.calls.pop_front();
    l.calls.push_back({std::string(operation), std::move(detail)});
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
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    return std::vector<Call>(l.calls.begin(), l.calls.end());
}

std::vector<Call> calls(std::string_view operation) {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    std::vector<Call> out;
    for (const auto& c : l.calls)
        if (c.operation == operation) out.push_back(c);
    return out;
}

int64_t callCount(std::string_view operation) {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    auto it = l.callCounts.find(operation);
    return it == l.callCounts.end() ? 0 : it->second;
}

void clearCalls() {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    l.calls.clear();
    l.callCounts.clear();
}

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
