#include "core/pool.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/harsh.hpp"

namespace sim {

namespace {
thread_local bool tlsOnPoolThread = false;
// Set while a worker runs an activity task, so that what it posts is activity too.
thread_local bool tlsInActivity = false;
}  // namespace

ThreadPool::ThreadPool(unsigned workers, PoolGrowth growth) : growth_(growth) {
    std::lock_guard lock(mutex_);
    baseWorkers_ = std::max(1u, workers);
    while (workers_ < baseWorkers_) startWorkerLocked();
    timerThread_ = std::thread([this] { timerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    timerChanged_.notify_all();
    timerThread_.join();
    std::map<std::thread::id, std::thread> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(threads_);
    }
    for (auto& [id, t] : running) t.join();
    joinRetired();
}

ThreadPool::Item ThreadPool::makeItem(Task task, Work work) const {
    const bool activity = work == Work::Activity || (work == Work::Inherit && tlsInActivity);
    return Item{std::move(task), activity};
}

void ThreadPool::post(Task task, Work work) {
    bool starving = false;
    {
        std::lock_guard lock(mutex_);
        Item item = makeItem(std::move(task), work);
        if (!item.activity) ++oneShotPending_;
        if (queue_.empty()) queuedSince_ = Clock::now();
        queue_.push_back(std::move(item));
        starving = idleWorkers_ == 0;
    }
    workAvailable_.notify_one();
    // The timer thread watches a queue that no idle worker will take.
    if (starving) timerChanged_.notify_one();
}

void ThreadPool::postAt(Clock::time_point when, Task task, Work work) {
    {
        std::lock_guard lock(mutex_);
        Item item = makeItem(std::move(task), work);
        if (!item.activity) ++oneShotPending_;
        timers_.emplace(when, std::move(item));
    }
    timerChanged_.notify_one();
}

bool ThreadPool::onPoolThread() const { return tlsOnPoolThread; }

void ThreadPool::startWorkerLocked() {
    std::thread worker([this] { workerLoop(); });
    auto id = worker.get_id();
    threads_.emplace(id, std::move(worker));
    ++workers_;
    peakWorkers_ = std::max(peakWorkers_, workers_);
}

ThreadPool::Item ThreadPool::takeLocked() {
    size_t at = 0;
    if (shuffle_ && queue_.size() > 1) {
        // xorshift64: only a spread of picks is needed, under the pool's lock.
        shuffleState_ ^= shuffleState_ << 13;
        shuffleState_ ^= shuffleState_ >> 7;
        shuffleState_ ^= shuffleState_ << 17;
        at = static_cast<size_t>(shuffleState_ % queue_.size());
    }
    Item item = std::move(queue_[at]);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(at));
    lastTaken_ = Clock::now();
    return item;
}

void ThreadPool::finishedOneShotLocked() {
    if (--oneShotPending_ == 0) idle_.notify_all();
}

void ThreadPool::workerLoop() {
    tlsOnPoolThread = true;
    const auto hasWork = [this] { return stopping_ || !queue_.empty(); };
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!hasWork()) {
            ++idleWorkers_;
            const bool extra = workers_ > baseWorkers_;
            bool woken = true;
            if (extra) {
                woken = workAvailable_.wait_for(lock, growth_.retireAfter, hasWork);
            } else {
                workAvailable_.wait(lock, hasWork);
            }
            --idleWorkers_;
            if (!woken && workers_ > baseWorkers_ && !stopping_) {
                --workers_;
                auto self = threads_.find(std::this_thread::get_id());
                retired_.push_back(std::move(self->second));
                threads_.erase(self);
                timerChanged_.notify_one();  // the timer thread joins it
                return;
            }
            continue;
        }
        if (queue_.empty()) return;  // stopping, nothing left
        Item item = takeLocked();
        ++running_;
        lock.unlock();
        tlsInActivity = item.activity;
        item.task();
        item.task = nullptr;  // destroy captures outside the lock
        tlsInActivity = false;
        lock.lock();
        --running_;
        if (!item.activity) finishedOneShotLocked();
        if (running_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

void ThreadPool::injectIfStarvedLocked(Clock::time_point now) {
    if (queue_.empty() || idleWorkers_ > 0 || workers_ >= growth_.maxWorkers) return;
    if (now - std::max(lastTaken_, queuedSince_) < growth_.injectAfter) return;
    startWorkerLocked();
    ++injected_;
    lastTaken_ = now;  // the next injection waits its own delay
}

ThreadPool::Clock::time_point ThreadPool::nextTimerWakeLocked() const {
    auto wake = Clock::time_point::max();
    if (!timers_.empty()) wake = timers_.begin()->first;
    if (!queue_.empty() && idleWorkers_ == 0 && workers_ < growth_.maxWorkers)
        wake = std::min(wake, std::max(lastTaken_, queuedSince_) + growth_.injectAfter);
    return wake;
}

void ThreadPool::joinRetired() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(retired_);
    }
    for (auto& t : done) t.join();
}

void ThreadPool::timerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (!retired_.empty()) {
            lock.unlock();
            joinRetired();
            lock.lock();
            continue;
        }
        const auto now = Clock::now();
        while (!timers_.empty() && timers_.begin()->first <= now) {
            if (queue_.empty()) queuedSince_ = now;
            queue_.push_back(std::move(timers_.begin()->second));
            timers_.erase(timers_.begin());
            workAvailable_.notify_one();
        }
        injectIfStarvedLocked(now);
        const auto wake = nextTimerWakeLocked();
        if (wake == Clock::time_point::max()) {
            timerChanged_.wait(lock);
        } else {
            timerChanged_.wait_until(lock, wake);
        }
    }
}

void ThreadPool::quiesce() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return oneShotPending_ == 0; });
}

bool ThreadPool::settleFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0 && queue_.empty(); });
}

void ThreadPool::setBaseWorkers(unsigned workers) {
    {
        std::lock_guard lock(mutex_);
        baseWorkers_ = std::max(1u, workers);
        while (workers_ < baseWorkers_) startWorkerLocked();
    }
    // Idle workers above the new base start counting towards retirement.
    workAvailable_.notify_all();
}

void ThreadPool::shuffleQueue(bool shuffle) {
    std::lock_guard lock(mutex_);
    shuffle_ = shuffle;
}

ThreadPool::Stats ThreadPool::stats() const {
    std::lock_guard lock(mutex_);
    return Stats{workers_, baseWorkers_, peakWorkers_, injected_};
}

void stopWorldActivity();  // world.cpp

unsigned defaultWorkers() { return std::max(4u, std::min(8u, std::thread::hardware_concurrency())); }

ThreadPool& pool() {
    static ThreadPool* instance = [] {
        auto* p = new ThreadPool(harsh::enabled() ? 1u : defaultWorkers());
        p->shuffleQueue(harsh::enabled());
        // Registered after the library's static state exists (the pool starts
        // on the first runtime call), so it runs before that state is
        // destroyed at exit: no handler may run into a destroyed queue.
        std::atexit(stopWorldActivity);
        return p;
    }();
    return *instance;
}

}  // namespace sim
