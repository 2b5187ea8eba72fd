#include "pool.hpp"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {
thread_local bool tlsOnPoolThread = false;
}

ThreadPool::ThreadPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { workerLoop(); });
    timerThread_ = std::thread([this] { timerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    timerChanged_.notify_all();
    for (auto& t : threads_) t.join();
    timerThread_.join();
}

void ThreadPool::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    workAvailable_.notify_one();
}

void ThreadPool::postAt(Clock::time_point when, Task task) {
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(when, std::move(task));
    }
    timerChanged_.notify_one();
}

bool ThreadPool::onPoolThread() const { return tlsOnPoolThread; }

void ThreadPool::workerLoop() {
    tlsOnPoolThread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_ && queue_.empty()) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        task = nullptr;  // destroy captures outside the lock
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

void ThreadPool::timerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (timers_.empty()) {
            timerChanged_.wait(lock);
            continue;
        }
        auto due = timers_.begin()->first;
        if (Clock::now() < due) {
            timerChanged_.wait_until(lock, due);
            continue;
        }
        Task task = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        queue_.push_back(std::move(task));
        workAvailable_.notify_one();
    }
}

void ThreadPool::quiesce(std::chrono::microseconds horizon) {
    std::unique_lock lock(mutex_);
    for (;;) {
        bool timerDue = !timers_.empty() && timers_.begin()->first <= Clock::now() + horizon;
        if (queue_.empty() && running_ == 0 && !timerDue) return;
        if (timerDue && queue_.empty() && running_ == 0) {
            // Let the timer thread move it into the queue.
            idle_.wait_for(lock, std::chrono::microseconds(200));
        } else {
            idle_.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
}

bool ThreadPool::quiesceFor(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!queue_.empty() || running_ != 0) {
        if (idle_.wait_until(lock, deadline) == std::cv_status::timeout) return queue_.empty() && running_ == 0;
    }
    return true;
}

void stopWorldActivity();  // world.cpp

ThreadPool& pool() {
    static ThreadPool* instance = [] {
        auto* p = new ThreadPool(std::max(4u, std::min(8u, std::thread::hardware_concurrency())));
        // Registered after the library's static state exists (the pool starts
        // on the first runtime call), so it runs before that state is
        // destroyed at exit: no handler may run into a destroyed queue.
        std::atexit(stopWorldActivity);
        return p;
    }();
    return *instance;
}

}  // namespace sim
