// Holding a step of the library with the simulated runtime's hang faults, and
// waiting for what a held scenario does, without ever waiting for the
// runtime to be idle (a held handler keeps it busy).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

namespace host {

// Hangs the next call of `operation` after `skip` others, once.
void hangOnce(std::string_view operation, int skip = 0);

// Waits until `done` holds (generous deadline; fails the test and returns
// false otherwise). Never quiesces the runtime.
bool waitUntil(const std::function<bool()>& done, const char* what);

// Waits until the runtime has seen `count` calls of `operation`: a hung
// operation has been started.
bool waitForCalls(std::string_view operation, int64_t count);

// Releases hung operations until `done` holds. Again and again, because a
// release that comes before the hung operation began to wait is lost.
bool releaseHangsUntil(const std::function<bool()>& done, const char* what);

// A host call on a thread of its own, so that the test can act while it
// waits; joined at the latest when it goes.
class HostCall {
public:
    explicit HostCall(std::function<int32_t()> call)
        : thread_([this, call = std::move(call)] {
              result_ = call();
              done_ = true;
          }) {}
    ~HostCall() { join(); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    bool done() const { return done_.load(); }
    int32_t result() {
        join();
        return result_;
    }

private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<bool> done_{false};
    int32_t result_ = 0;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace host
