#include "event_pump.hpp"

namespace vbz {

// The pump lives as long as the process: it is never joined, because handlers
// of a host that is shutting down may still be queued.
EventPump::EventPump() : thread_([this] { run(); }) { thread_.detach(); }

void EventPump::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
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
            ready_.wait(lock, [this] { return !tasks_.empty(); });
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
