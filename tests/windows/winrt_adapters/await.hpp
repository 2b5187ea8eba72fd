// The adapter tests' wait for an operation of the surface, as the library
// waits: a completion handler, then a blocking wait.
#pragma once

#include <condition_variable>
#include <mutex>

#include "vostrel_rt/async.hpp"

namespace fakes {

template <class T>
rt::AsyncStatus await(rt::IAsyncOperation<T>& op) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    rt::AsyncStatus status = rt::AsyncStatus::Started;
    op.Completed([&](rt::AsyncStatus s) {
        std::lock_guard lock(mutex);
        status = s;
        done = true;
        ended.notify_all();
    });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    return status;
}

}  // namespace fakes
