#include "core/held_delivery.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/harsh.hpp"

namespace sim {
namespace {

// Whichever of the moment and the limit comes first delivers; the other
// finds it taken. acq_rel on the exchange: the loser must not run a task the
// winner has moved from.
struct Held {
    explicit Held(ThreadPool::Task task) : deliver(std::move(task)) {}
    std::atomic<bool> taken{false};
    ThreadPool::Task deliver;
    // The task goes with its run: what it holds (a watcher, a session) must
    // not outlive the delivery in the table.
    void runOnce() {
        if (taken.exchange(true, std::memory_order_acq_rel)) return;
        auto task = std::move(deliver);
        task();
    }
};

struct HeldTable {
    std::mutex mutex;
    std::map<std::string, std::vector<std::shared_ptr<Held>>, std::less<>> byMoment;
};

HeldTable& table() {
    static HeldTable* instance = new HeldTable;
    return *instance;
}

}  // namespace

void holdUntil(std::string moment, ThreadPool::Task deliver, std::optional<std::chrono::microseconds> limit) {
    auto held = std::make_shared<Held>(std::move(deliver));
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        auto& list = t.byMoment[std::move(moment)];
        std::erase_if(list, [](const auto& h) { return h->taken.load(std::memory_order_acquire); });
        list.push_back(held);
    }
    if (limit) pool().postAfter(*limit, [held] { held->runOnce(); });
}

void arrive(std::string_view moment) {
    std::vector<std::shared_ptr<Held>> due;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.byMoment.find(moment);
        if (it == t.byMoment.end()) return;
        due = std::move(it->second);
        t.byMoment.erase(it);
    }
    for (auto& held : due) pool().postAfter(harsh::jitter(), [held] { held->runOnce(); });
}

}  // namespace sim
