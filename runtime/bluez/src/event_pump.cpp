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
    if (stopped_) return false;
    tasks_.push_back(std::move(task));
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

size_t EventPump::sleepingWith() {
    std::lock_guard lock(mutex_);
    return sleeping_ ? tasks_.size() : 0;
}

bool EventPump::stopUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    tasks_.clear();
    return idle_.wait_until(lock, deadline, [this] { return !running_; });
}

bool EventPump::stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void EventPump::run() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            running_ = false;
            // Only a stop waits for the pump to be idle, and it sets stopped_
            // under this lock before it waits.
            if (stopped_) idle_.notify_all();
            sleeping_ = true;
            while (tasks_.empty()) ready_.wait_for(lock, kLongestSleep);
            sleeping_ = false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
        }
        try {
            task();
        } catch (...) {
            // A handler's failure ends that handler, not the delivery of others.
        }
    }
}

}  // namespace vbz
