// One thread that runs the surface's event handlers in the order BlueZ
// signalled, so that no handler ever runs on the D-Bus connection's own
// thread (a handler may block, or call BlueZ and wait for the answer).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vbz {

class EventPump {
public:
    EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Queues a task; a pump that has stopped drops it.
    void post(std::function<void()> task);
    // Queues a task without waking the pump: a poster with more to queue
    // calls wake() once it has queued what is ready, so that a batch costs
    // the pump one wake-up, not one per task.
    void postQuietly(std::function<void()> task);
    // Wakes the pump when tasks wait for it.
    void wake();
    // The tasks queued while the pump sleeps (0 while it runs).
    size_t sleepingWith();

    // Ends delivery for good: queued tasks are dropped, later ones never
    // run, and the call waits, until `deadline` at most, for the task running
    // now to return. False when it was still running then (a handler held,
    // say, in a full queue of a host that stopped draining).
    bool stopUntil(std::chrono::steady_clock::time_point deadline);
    bool stopFor(std::chrono::milliseconds limit) { return stopUntil(std::chrono::steady_clock::now() + limit); }
    bool stopped();

private:
    bool queue(std::function<void()> task);
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool sleeping_ = false;
    // Both written under mutex_ and read without it: by a poster, which
    // reads after its own queueing under the lock, so that it sees the pump
    // asleep whenever the pump did not see its task; by the pump between
    // the tasks of a batch. Release and acquire.
    std::atomic<size_t> sleepingWith_{0};
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

}  // namespace vbz
