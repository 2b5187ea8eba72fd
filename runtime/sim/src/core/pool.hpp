// The simulated runtime's thread pool: handlers and completions run here,
// concurrently with callers and with each other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class ThreadPool {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    explicit ThreadPool(unsigned workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Task task);
    void postAt(Clock::time_point when, Task task);
    // A delay of zero or less runs as soon as a worker is free, without the timer.
    void postAfter(std::chrono::microseconds delay, Task task) {
        if (delay.count() <= 0) {
            post(std::move(task));
        } else {
            postAt(Clock::now() + delay, std::move(task));
        }
    }

    // Waits until no task is queued or running and no timer is due before
    // `horizon` from now.
    void quiesce(std::chrono::microseconds horizon = std::chrono::microseconds(0));
    // Like quiesce, but gives up after `limit`; true when idle was reached.
    bool quiesceFor(std::chrono::milliseconds limit);

    bool onPoolThread() const;

private:
    void workerLoop();
    void timerLoop();

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::condition_variable timerChanged_;
    std::deque<Task> queue_;
    std::multimap<Clock::time_point, Task> timers_;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::thread timerThread_;
};

// The one pool of the process. Never destroyed: runtime threads may still be
// parked in it while the process exits.
ThreadPool& pool();

}  // namespace sim
