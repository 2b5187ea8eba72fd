#include "core/pool.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/harsh.hpp"

namespace sim {

namespace {
// Set once at the start of workerLoop; the timer thread does not set it, as it runs no tasks.
thread_local bool tlsOnPoolThread = false;
// Set while a worker runs an activity task, so that what it posts is activity too.
thread_local bool tlsInActivity = false;
}  // namespace

// The mutex is held throughout, so the new threads block on it until the pool is set up. At least
// one worker starts even when zero is asked for.
ThreadPool::ThreadPool(unsigned workers, PoolGrowth growth) : growth_(growth) {
    std::lock_guard lock(mutex_);
    baseWorkers_ = std::max(1u, workers);
    while (workers_ < baseWorkers_) startWorkerLocked();
    timerThread_ = std::thread([this] { timerLoop(); });
}

// Tasks already queued still run, since a worker leaves only once the queue is empty; timed tasks
// not yet moved to the queue are dropped. The timer thread is joined first so that it can no
// longer add workers while their handles are collected.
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
    // Joined without the mutex, which the workers need in order to finish.
    for (auto& [id, t] : running) t.join();
    joinRetired();
}

ThreadPool::Item ThreadPool::makeItem(Task task, Work work) const {
    const bool activity = work == Work::Activity || (work == Work::Inherit && tlsInActivity);
    return Item{std::move(task), activity, {}, nullptr};
}

// Queued work wakes idle workers only as far as the workers awake cannot
// take it soon: one more for every few tasks queued per awake worker, one
// at a time (a worker on its way wakes the next if still needed when it
// takes its task). So a burst of short tasks costs a wake-up or two, not
// one per task: on a virtual machine a wake-up costs some 20 us of CPU,
// more than the dozen short tasks (ticks that deliver their notification)
// that one awake worker runs meanwhile. Where the awake workers are held (a
// handler that blocks), the timer thread nudges an idle one once the queue
// has stood still for kIdleWorkerNudge.
void ThreadPool::wakeWorkerLocked() {
    if (waking_ > 0 || idleWorkers_ == 0) return;
    ++waking_;
    workAvailable_.notify_one();
}

// True when the timer thread must hear of the queue: no worker was woken,
// and the nudge must come earlier than the timer thread wakes anyway, by
// more than `lateBy`, how late the nudge may come.
bool ThreadPool::wakeWorkersForQueueLocked(std::chrono::microseconds lateBy) {
    const unsigned awake = workers_ - idleWorkers_ + waking_;
    if (queue_.size() > kQueuedPerAwakeWorker * static_cast<size_t>(awake)) wakeWorkerLocked();
    if (queue_.empty() || waking_ > 0 || idleWorkers_ == 0) return false;
    const auto nudge = std::max(lastTaken_, queuedSince_) + kIdleWorkerNudge;
    if (nudge + lateBy >= timerWake_) return false;
    timerWake_ = nudge;
    return true;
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
        if (wakeWorkersForQueueLocked()) starving = true;
    }
    // The timer thread watches a queue that no idle worker will take, or
    // that no woken worker takes yet.
    if (starving) timerChanged_.notify_one();
}

void ThreadPool::postAt(Clock::time_point when, Task task, Work work, std::chrono::microseconds slack) {
    {
        std::lock_guard lock(mutex_);
        Item item = makeItem(std::move(task), work);
        if (!item.activity) ++oneShotPending_;
        item.due = when;
        const auto latest = when + std::clamp(slack, std::chrono::microseconds(0), kMaxTimerSlack);
        timers_.emplace(latest, std::move(item));
        // A timer thread that wakes by then anyway need not wake to hear of it.
        if (latest >= timerWake_) return;
        timerWake_ = latest;
    }
    timerChanged_.notify_one();
}

bool ThreadPool::onPoolThread() const { return tlsOnPoolThread; }

// The caller's lock keeps the new thread from looking itself up in threads_ before its handle is
// stored there.
void ThreadPool::startWorkerLocked() {
    std::thread worker([this] { workerLoop(); });
    auto id = worker.get_id();
    threads_.emplace(id, std::move(worker));
    ++workers_;
    peakWorkers_ = std::max(peakWorkers_, workers_);
}

// Needs a non-empty queue. Recording the time of the take pushes back the next injection.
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
            // One wait per wake-up, not a wait for work: a worker woken for a
            // task that another took first must still count as woken.
            bool woken = true;
            if (extra) {
                woken = workAvailable_.wait_for(lock, growth_.retireAfter) == std::cv_status::no_timeout || hasWork();
            } else {
                workAvailable_.wait(lock);
            }
            --idleWorkers_;
            if (waking_ > 0) --waking_;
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
        // This worker takes from the queue, and plans a nudge for what it
        // leaves there on every take: a timer thread that wakes for a nudge
        // anyway within twice its delay is not woken for each of them.
        const bool nudgeLater = wakeWorkersForQueueLocked(kIdleWorkerNudge);
        ++running_;
        lock.unlock();
        if (nudgeLater) timerChanged_.notify_one();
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

// With a 10 ms delay, a last take at 0 ms and a queue filled at 4 ms, a worker is added from 14 ms
// on, and the next no sooner than 10 ms after that.
void ThreadPool::injectIfStarvedLocked(Clock::time_point now) {
    if (queue_.empty() || idleWorkers_ > 0 || workers_ >= growth_.maxWorkers) return;
    if (now - std::max(lastTaken_, queuedSince_) < growth_.injectAfter) return;
    startWorkerLocked();
    ++injected_;
    lastTaken_ = now;  // the next injection waits its own delay
}

// Queued work that no awake worker has taken for a while, with workers idle.
void ThreadPool::nudgeIfStalledLocked(Clock::time_point now) {
    if (queue_.empty() || idleWorkers_ == 0) return;
    if (now - std::max(lastTaken_, queuedSince_) >= kIdleWorkerNudge) wakeWorkerLocked();
}

ThreadPool::Clock::time_point ThreadPool::nextTimerWakeLocked() const {
    auto wake = Clock::time_point::max();
    if (!timers_.empty()) wake = timers_.begin()->first;
    if (!queue_.empty() && idleWorkers_ > 0 && waking_ == 0)
        wake = std::min(wake, std::max(lastTaken_, queuedSince_) + kIdleWorkerNudge);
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

void ThreadPool::postEvery(Clock::time_point first, std::chrono::microseconds period, std::chrono::microseconds slack,
                           std::function<bool()> task) {
    auto periodic = std::make_shared<Periodic>();
    periodic->task = std::move(task);
    periodic->period = std::max(period, std::chrono::microseconds(1));
    periodic->slack = std::clamp(slack, std::chrono::microseconds(0), kMaxTimerSlack);
    {
        std::lock_guard lock(mutex_);
        armPeriodicLocked(std::move(periodic), first);
        if (timers_.begin()->first >= timerWake_) return;
        timerWake_ = timers_.begin()->first;
    }
    timerChanged_.notify_one();
}

void ThreadPool::armPeriodicLocked(std::shared_ptr<Periodic> periodic, Clock::time_point due) {
    const auto latest = due + periodic->slack;
    Item timer{nullptr, true, due, std::move(periodic)};
    timers_.emplace(latest, std::move(timer));
}

// Every timed item due by now, also those whose slack has not run out: the
// ones whose latest time is more than the largest slack away cannot be due.
bool ThreadPool::moveDueTimersLocked(Clock::time_point now) {
    bool moved = false;
    for (auto it = timers_.begin(); it != timers_.end() && it->first <= now + kMaxTimerSlack;) {
        if (it->second.due > now) {
            ++it;
            continue;
        }
        auto node = timers_.extract(it++);
        Item& timed = node.mapped();
        Item item;
        if (timed.periodic) {
            const auto& periodic = timed.periodic;
            if (periodic->stopped.load(std::memory_order_relaxed)) continue;
            auto next = timed.due + periodic->period;
            if (next < now) next = now + periodic->period;  // fell behind: do not burst
            item.activity = true;
            item.task = [periodic] {
                if (!periodic->task()) periodic->stopped.store(true, std::memory_order_relaxed);
            };
            // The timer's own node is timed again, so that a tick costs the
            // timers no allocation.
            timed.due = next;
            node.key() = next + periodic->slack;
            rearmed_.push_back(std::move(node));
        } else {
            item = std::move(timed);
        }
        if (queue_.empty()) queuedSince_ = now;
        queue_.push_back(std::move(item));
        moved = true;
    }
    // Timed again once the walk is done, so that it never meets them anew.
    for (auto& node : rearmed_) timers_.insert(std::move(node));
    rearmed_.clear();
    return moved;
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
        if (moveDueTimersLocked(now)) wakeWorkersForQueueLocked();  // this thread plans its wake below
        nudgeIfStalledLocked(now);
        injectIfStarvedLocked(now);
        const auto wake = nextTimerWakeLocked();
        timerWake_ = wake;
        if (wake == Clock::time_point::max()) {
            timerChanged_.wait(lock);
        } else {
            timerChanged_.wait_until(lock, wake);
        }
    }
}

// Must not be called from a one-shot task, which would wait for its own completion.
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
    return Stats{workers_, baseWorkers_, peakWorkers_, injected_, running_};
}

void stopWorldActivity();  // world.cpp

// 2 cores give 4 workers, 6 give 6 and 16 give 8; an unknown count, reported as 0, gives 4.
unsigned defaultWorkers() { return std::max(4u, std::min(8u, std::thread::hardware_concurrency())); }

ThreadPool& pool() {
    static ThreadPool* instance = [] {
        // Harsh mode starts from one worker and shuffles the queue.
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
