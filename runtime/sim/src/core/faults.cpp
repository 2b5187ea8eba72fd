#include "core/faults.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/operation_names.hpp"
#include "core/record.hpp"

namespace sim {
namespace {

struct Armed {
    vsim::Fault fault;
    int seen = 0;
    int fired = 0;
};

struct FaultTable {
    std::mutex mutex;
    std::multimap<std::string, Armed, std::less<>> armed;
    uint64_t releaseGeneration = 0;
    // Hung operations, all fired since the last release.
    std::vector<std::function<void()>> parked;
};

FaultTable& table() {
    static FaultTable* instance = new FaultTable;
    return *instance;
}

// Number of armed faults; lets the unrecorded fast path skip the lock.
// Relaxed: a fault armed concurrently with a call may or may not hit it.
std::atomic<size_t> armedCount{0};

std::optional<FiredFault> matchFault(std::string_view operation) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto [first, last] = t.armed.equal_range(operation);
    for (auto it = first; it != last; ++it) {
        Armed& a = it->second;
        if (a.fault.times >= 0 && a.fired >= a.fault.times) continue;
        if (a.seen++ < a.fault.skip) continue;
        ++a.fired;
        return FiredFault{a.fault, t.releaseGeneration};
    }
    return std::nullopt;
}

// A misspelt name would arm a fault that never fires; the test would then
// pass for the wrong reason.
void requireOperationName(const std::string& operation) {
    if (isOperationName(operation)) return;
    std::string message = "fault: the runtime has no operation '" + operation + "'; closest:";
    const char* separator = " ";
    for (auto name : closestOperationNames(operation, 3)) {
        message.append(separator).append(name);
        separator = ", ";
    }
    throw std::invalid_argument(message);
}

}  // namespace

std::optional<FiredFault> takeFault(std::string_view operation, std::string detail) {
    // Matched before the call is recorded: a test that waits for the call to be
    // recorded and then releases its hang must find the hang already taken.
    std::optional<FiredFault> fault;
    if (armedCount.load(std::memory_order_relaxed) != 0) fault = matchFault(operation);
    recordCall(operation, std::move(detail));
    return fault;
}

void enterUnrecorded(std::string_view operation) {
    if (armedCount.load(std::memory_order_relaxed) == 0) return;
    if (auto f = matchFault(operation)) throw rt::hresult_error(f->code, u"injected failure");
}

void enter(std::string_view operation, std::string detail) {
    if (auto f = takeFault(operation, std::move(detail))) {
        throw rt::hresult_error(f->code, u"injected failure");
    }
}

void parkWhileHung(uint64_t hangTicket, std::function<void()> resume) {
    auto& t = table();
    {
        std::lock_guard lock(t.mutex);
        if (t.releaseGeneration == hangTicket) {
            t.parked.push_back(std::move(resume));
            return;
        }
    }
    resume();
}

}  // namespace sim

namespace vsim {

void injectFault(std::string operation, Fault fault) {
    sim::requireOperationName(operation);
    auto& t = sim::table();
    std::lock_guard lock(t.mutex);
    t.armed.emplace(std::move(operation), sim::Armed{fault});
    sim::armedCount.fetch_add(1, std::memory_order_relaxed);
}

void clearFaults() {
    auto& t = sim::table();
    std::lock_guard lock(t.mutex);
    t.armed.clear();
    sim::armedCount.store(0, std::memory_order_relaxed);
}

std::vector<std::string> operationNames() {
    const auto& names = sim::operationNames();
    return {names.begin(), names.end()};
}

void releaseHangs() {
    auto& t = sim::table();
    std::vector<std::function<void()>> released;
    {
        std::lock_guard lock(t.mutex);
        ++t.releaseGeneration;
        released.swap(t.parked);
    }
    // Outside the lock: resuming may call into the runtime, and fire faults.
    for (auto& resume : released) std::exchange(resume, nullptr)();
}

}  // namespace vsim
