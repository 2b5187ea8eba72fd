#include "event_pump.hpp"

namespace vbz {

// The pump lives as long as the process: it is never joined, because handlers
// of a host that is shutting down may still be queued.
EventPump::EventPump() : thread_([this] { run(); }) { thread_.detach(); }

namespace {

// How long a sleeping pump goes without looking at its queue: a bound on
// the wait of a task queued quietly whose wake() never came.
constexpr auto kLongestSleep = std::chrono::milliseconds(50);

}  // namespace

bool EventPump::queue(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopped_.load(std::memory_order_relaxed)) return false;
    tasks_.push_back(std::move(task));
    if (sleeping_) sleepingWith_.store(tasks_.size(), std::memory_order_release);
    return true;
}

// The notification follows the queueing outside the lock: the pump checks
// its queue under the lock before it sleeps, so it either sees the task or
// is already waiting for this notification.
void EventPump::post(std::function<void()> task) {
    if (queue(std::move(task))) ready_.notify_one();
}

void EventPump::postQuietly(std::function<void()> task) { queue(std::move(task)); }

void EventPump::wake() {
    if (sleepingWith() > 0) ready_.notify_one();
}

size_t EventPump::sleepingWith() { return sleepingWith_.load(std::memory_order_acquire); }

bool EventPump::stopUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    stopped_.store(true, std::memory_order_release);
    tasks_.clear();
    return idle_.wait_until(lock, deadline, [this] { return !running_; });
}

bool EventPump::stopped() { return stopped_.load(std::memory_order_acquire); }

// Takes every task queued at once: one wake-up, and one turn of the lock, per
// batch. A stop drops what is left of the batch.
void EventPump::run() {
    std::deque<std::function<void()>> batch;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            running_ = false;
            // Only a stop waits for the pump to be idle, and it sets stopped_
            // under this lock before it waits.
            if (stopped()) idle_.notify_all();
            sleeping_ = true;
            while (tasks_.empty()) ready_.wait_for(lock, kLongestSleep);
            sleeping_ = false;
            sleepingWith_.store(0, std::memory_order_release);
            std::swap(batch, tasks_);
            running_ = true;
        }
        for (auto& task : batch) {
            if (stopped()) break;
            try {
                task();
            } catch (...) {
                // A handler's failure ends that handler, not the delivery of others.
            }
        }
        batch.clear();
    }
}

}  // namespace vbz
