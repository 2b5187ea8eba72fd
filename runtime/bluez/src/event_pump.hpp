// One thread that runs the surface's event handlers in the order BlueZ
// signalled, so that no handler ever runs on the D-Bus connection's own
// thread (a handler may block, or call BlueZ and wait for the answer).
#pragma once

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

    void post(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

}  // namespace vbz
