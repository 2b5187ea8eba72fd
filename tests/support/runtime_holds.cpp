/*
 * Polls for conditions and plants hang faults in the simulated runtime; the waits share one loop
 * that yields between checks and never quiesces.
 */
#include "support/runtime_holds.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>

namespace host {
namespace {

bool pollUntil(const std::function<bool()>& done, const std::function<void()>& step, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // Checked before the deadline and the step, so a condition that already holds succeeds
        // without releasing any hang.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up waiting for " << what;
            return false;
        }
        step();
        std::this_thread::yield();
    }
}

}  // namespace

void hangOnce(std::string_view operation, int skip) {
    // With a skip of 2, two calls pass and the third hangs; the final 1 limits the fault to one
    // call.
    vsim::injectFault(std::string(operation), {vsim::FaultKind::Hang, rt::hr::fail, skip, 1});
}

bool waitUntil(const std::function<bool()>& done, const char* what) {
    return pollUntil(
        done, [] {}, what);
}

bool waitForCalls(std::string_view operation, int64_t count) {
    // Not an exact match, because the count can pass the target between two polls.
    return pollUntil([&] { return vsim::callCount(operation) >= count; }, [] {},
                     std::to_string(count) + " calls of " + std::string(operation));
}

bool releaseHangsUntil(const std::function<bool()>& done, const char* what) {
    return pollUntil(
        done, [] { vsim::releaseHangs(); }, what);
}

}  // namespace host
