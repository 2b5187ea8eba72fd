#include "record.hpp"

#include <map>
#include <mutex>
#include <vector>

#include <vostrel_sim/control.hpp>

namespace sim {
namespace {

struct Ledger {
    std::mutex mutex;
    std::vector<vsim::Call> calls;
    std::map<std::string, int64_t, std::less<>> live;
    std::atomic<int64_t> liveTotal{0};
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
    l.calls.push_back({std::string(operation), std::move(detail)});
}

void objectCreated(std::string_view className) {
    auto& l = ledger();
    l.liveTotal.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(l.mutex);
    auto it = l.live.find(className);
    if (it == l.live.end()) it = l.live.emplace(std::string(className), 0).first;
    ++it->second;
}

void objectDestroyed(std::string_view className) {
    auto& l = ledger();
    l.liveTotal.fetch_sub(1, std::memory_order_relaxed);
    std::lock_guard lock(l.mutex);
    auto it = l.live.find(className);
    if (it != l.live.end()) --it->second;
}

void registrationAdded() { ledger().registrations.fetch_add(1, std::memory_order_relaxed); }
void registrationRemoved() { ledger().registrations.fetch_sub(1, std::memory_order_relaxed); }
void handlerFailureAbsorbed() { ledger().absorbed.fetch_add(1, std::memory_order_relaxed); }

}  // namespace sim

namespace vsim {

std::vector<Call> calls() {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    return l.calls;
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
    int64_t n = 0;
    for (const auto& c : l.calls)
        if (c.operation == operation) ++n;
    return n;
}

void clearCalls() {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    l.calls.clear();
}

int64_t liveObjects() { return sim::ledger().liveTotal.load(); }

int64_t liveObjects(std::string_view className) {
    auto& l = sim::ledger();
    std::lock_guard lock(l.mutex);
    auto it = l.live.find(className);
    return it == l.live.end() ? 0 : it->second;
}

int64_t liveRegistrations() { return sim::ledger().registrations.load(); }
int64_t absorbedHandlerFailures() { return sim::ledger().absorbed.load(); }

}  // namespace vsim
