// The simulated runtime's thread pool: handlers and completions run here,
// concurrently with callers and with each other.
//
// It grows as the platform's pool does: when work is queued and every
// worker has been busy without taking a task for a short while (blocked in
// a wait on an asynchronous operation, or in a handler that does not
// return), it injects one more worker, up to a high cap; extra workers that
// stay idle retire later.
//
// Work is one-shot (a completion, an event delivery) or periodic activity
// (an advertiser's or a notifying characteristic's timer, and whatever such
// a timer posts in turn). quiesce waits for one-shot work only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// How the pool grows: one worker more after `injectAfter` of queued work that
// no worker takes, up to `maxWorkers`; an extra worker idle for
// `retireAfter` leaves.
struct PoolGrowth {
    unsigned maxWorkers = 256;
    std::chrono::microseconds injectAfter = std::chrono::milliseconds(10);
    std::chrono::milliseconds retireAfter = std::chrono::milliseconds(1000);
};

class ThreadPool {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    // Inherit: activity when posted from an activity task, one-shot otherwise.
    enum class Work { Inherit, OneShot, Activity };

    explicit ThreadPool(unsigned workers, PoolGrowth growth = {});
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Task task, Work work = Work::Inherit);
    // `slack`: how much later than `when` the task may run, so that one
    // wake-up of the timer serves the tasks due close together (at most
    // kMaxTimerSlack; a periodic tick allows a part of its period).
    void postAt(Clock::time_point when, Task task, Work work = Work::Inherit,
                std::chrono::microseconds slack = std::chrono::microseconds(0));
    static constexpr std::chrono::microseconds kMaxTimerSlack{250};
    // Periodic activity: `task` runs every `period` from `first`, each run
    // allowed `slack`, until it answers false. The timer thread times the
    // next run itself as it queues one, so a run costs no post of its own;
    // a run that falls a period behind is not made up for.
    void postEvery(Clock::time_point first, std::chrono::microseconds period, std::chrono::microseconds slack,
                   std::function<bool()> task);
    // A delay of zero or less runs as soon as a worker is free, without the timer.
    void postAfter(std::chrono::microseconds delay, Task task, Work work = Work::Inherit) {
        if (delay.count() <= 0) {
            post(std::move(task), work);
        } else {
            postAt(Clock::now() + delay, std::move(task), work);
        }
    }

    // Waits until no one-shot work is queued, running or timed.
    void quiesce();
    // Waits until no task of either kind is queued or running (timers not
    // yet due aside), for at most `limit`; true when that was reached. For
    // the end of the world: after it no handler runs into what goes next.
    bool settleFor(std::chrono::milliseconds limit);

    bool onPoolThread() const;

    // The workers the pool keeps when idle; extra ones retire once idle.
    void setBaseWorkers(unsigned workers);
    // Takes queued tasks in random order rather than first in, first out.
    void shuffleQueue(bool shuffle);

    struct Stats {
        unsigned workers = 0;
        unsigned baseWorkers = 0;
        unsigned peakWorkers = 0;
        uint64_t injected = 0;
        unsigned running = 0;
    };
    Stats stats() const;

private:
    struct Periodic {
        std::function<bool()> task;
        std::chrono::microseconds period;
        std::chrono::microseconds slack;
        // relaxed: set by the run that answered false, read by the timer
        // thread; seen one period late, it only costs a run that answers
        // false again.
        std::atomic<bool> stopped{false};
    };

    struct Item {
        Task task;
        bool activity = false;
        Clock::time_point due{};             // of a timed item
        std::shared_ptr<Periodic> periodic;  // of a periodic timer: what it runs
    };

    Item makeItem(Task task, Work work) const;
    void startWorkerLocked();
    void workerLoop();
    void timerLoop();
    void injectIfStarvedLocked(Clock::time_point now);
    Clock::time_point nextTimerWakeLocked() const;
    Item takeLocked();
    void wakeWorkerLocked();
    bool wakeWorkersForQueueLocked(std::chrono::microseconds lateBy = std::chrono::microseconds(0));
    void nudgeIfStalledLocked(Clock::time_point now);
    static constexpr size_t kQueuedPerAwakeWorker = 16;
    static constexpr std::chrono::microseconds kIdleWorkerNudge{200};
    bool moveDueTimersLocked(Clock::time_point now);
    void armPeriodicLocked(std::shared_ptr<Periodic> periodic, Clock::time_point due);
    void finishedOneShotLocked();
    void joinRetired();

    PoolGrowth growth_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::condition_variable timerChanged_;
    std::deque<Item> queue_;
    // Keyed by the latest time each may run (its due time plus its slack).
    std::multimap<Clock::time_point, Item> timers_;
    // The periodic timers a walk over the due ones times again (kept to
    // keep its room).
    std::vector<std::multimap<Clock::time_point, Item>::node_type> rearmed_;
    uint64_t oneShotPending_ = 0;  // queued, running or timed
    unsigned running_ = 0;         // tasks of either kind being run
    unsigned baseWorkers_ = 0;
    unsigned workers_ = 0;
    unsigned idleWorkers_ = 0;
    unsigned waking_ = 0;                                     // idle workers told of work that have not woken yet
    Clock::time_point timerWake_ = Clock::time_point::max();  // when the timer thread wakes next
    unsigned peakWorkers_ = 0;
    uint64_t injected_ = 0;
    uint64_t shuffleState_ = 0x9E3779B97F4A7C15ull;
    bool shuffle_ = false;
    Clock::time_point lastTaken_ = Clock::now();
    Clock::time_point queuedSince_ = Clock::now();  // when the queue last became non-empty
    bool stopping_ = false;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> retired_;
    std::thread timerThread_;
};

unsigned defaultWorkers();

// The one pool of the process. Never destroyed: runtime threads may still be
// parked in it while the process exits.
ThreadPool& pool();

}  // namespace sim
