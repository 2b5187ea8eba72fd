/*
 * All instances share one process-wide state: the constructor arms it, the logging thread claims
 * the first matching line and runs the nested call, and nestedResult() waits for the outcome under
 * a time limit. The mutex guards the flags and the result, but is free while the nested call runs.
 */
#include "support/reentrant_sink.hpp"

#include <condition_variable>
#include <mutex>
#include <string_view>

#include "support/host_library.hpp"
#include "support/wedge_guard.hpp"

namespace host {
namespace {

struct NestedCall {
    std::mutex mutex;
    std::condition_variable returned;
    bool armed = false;
    bool started = false;
    bool done = false;
    int32_t result = 0;
    std::string tag;
    std::string messageStart;
    std::function<int32_t()> call;
};

NestedCall& nested() {
    static NestedCall n;
    return n;
}

bool claimsLine(NestedCall& n, const char* tag, const char* message) {
    std::lock_guard lock(n.mutex);
    if (!n.armed || n.started || !tag || !message || n.tag != tag) return false;
    if (std::string_view(message).substr(0, n.messageStart.size()) != n.messageStart) return false;
    // Set under the same lock as the test, so two threads cannot both claim, and matching lines
    // from the nested call itself do not recurse.
    n.started = true;
    return true;
}

void VNB_CALL reentrantSink(uint8_t level, const char* tag, const char* message) {
    LogCapture::sink(level, tag, message);
    auto& n = nested();
    if (!claimsLine(n, tag, message)) return;
    // No lock held: the nested call logs through this sink as well.
    const int32_t result = n.call();
    std::lock_guard lock(n.mutex);
    n.result = result;
    n.done = true;
    n.returned.notify_all();
}

}  // namespace

ReentrantSink::ReentrantSink(std::string tag, std::string messageStart, std::function<int32_t()> call) {
    auto& n = nested();
    {
        // Armed before the sink is installed, so the first line to reach it finds the state
        // complete.
        std::lock_guard lock(n.mutex);
        n.armed = true;
        n.started = false;
        n.done = false;
        n.tag = std::move(tag);
        n.messageStart = std::move(messageStart);
        n.call = std::move(call);
    }
    lib().setLogCallback(&reentrantSink);
}

ReentrantSink::~ReentrantSink() {
    lib().setLogCallback(&LogCapture::sink);
    auto& n = nested();
    std::lock_guard lock(n.mutex);
    n.armed = false;
}

int32_t ReentrantSink::nestedResult() {
    return static_cast<int32_t>(returnsOrEndsTheRun(
        [] {
            auto& n = nested();
            std::unique_lock lock(n.mutex);
            // The predicate lets a call that finished earlier return at once; if no line ever
            // matched, the time limit ends the run too.
            n.returned.wait(lock, [&] { return n.done; });
            return int64_t{n.result};
        },
        "the call made from the log sink"));
}

}  // namespace host
