/*
 * Runs a call on a detached thread and waits for its result through a future, up to a limit.
 */
#include "support/wedge_guard.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace host {

std::optional<int64_t> returnsWithin(std::function<int64_t()> call, std::chrono::milliseconds limit) {
    // Shared with the thread, so a call that finishes after the limit still has a promise to set.
    // Whatever the call captures must live as long.
    auto result = std::make_shared<std::promise<int64_t>>();
    auto future = result->get_future();
    std::thread([call = std::move(call), result] { result->set_value(call()); }).detach();
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

int64_t returnsOrEndsTheRun(std::function<int64_t()> call, const char* what, std::chrono::milliseconds limit) {
    if (auto result = returnsWithin(std::move(call), limit)) return *result;
    std::fprintf(stderr, "FAILED: %s did not return within %lld ms: the runtime is wedged\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // Skips static destructors and exit handlers, which a normal exit would run beside the stuck
    // thread.
    std::_Exit(1);
}

}  // namespace host
