// A call that may never return when the runtime wedges: run on a thread of
// its own and given a generous limit, so that a wedge fails the test rather
// than stalling the suite.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace host {

// The call's result, or nothing when it had not returned within `limit`
// (the thread is then left behind, stuck).
std::optional<int64_t> returnsWithin(std::function<int64_t()> call,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20));

// Like returnsWithin, but a call that does not return ends the test program
// at once with a failure: nothing else can run in a process whose runtime
// is wedged.
int64_t returnsOrEndsTheRun(std::function<int64_t()> call, const char* what,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace host
