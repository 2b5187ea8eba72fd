// The gate is two constant-initialised atomics with nothing to destroy, so
// that a handler call arriving at any time, during the library's own
// destruction at process exit included, finds it.
//
// Ordering: a call counts itself in, then looks at the closed mark; closing
// sets the mark, then looks at the count. All four are sequentially
// consistent, so in their one total order either the call sees the mark and
// leaves at once, or the closer sees the call counted and waits for it.
#include "frame/handler_gate.hpp"

#include <atomic>
#include <thread>

namespace vnb::handler_gate {
namespace {

constinit std::atomic<bool> closed{false};
constinit std::atomic<int64_t> inside{0};
// The handler calls of this thread that are inside now: a closeNative made
// from one of them (through the log sink) cannot wait for itself.
constinit thread_local int64_t insideOnThisThread = 0;

}  // namespace

void open() noexcept { closed.store(false, std::memory_order_seq_cst); }

Pass::Pass() noexcept {
    inside.fetch_add(1, std::memory_order_seq_cst);
    admitted_ = !closed.load(std::memory_order_seq_cst);
    ++insideOnThisThread;
}

Pass::~Pass() {
    --insideOnThisThread;
    // release: what the call did is done before a closer can see it gone.
    inside.fetch_sub(1, std::memory_order_release);
}

int64_t callsInside() noexcept { return inside.load(std::memory_order_acquire); }

bool closeAndWait(std::chrono::milliseconds limit, const std::function<void()>& whileWaiting) {
    closed.store(true, std::memory_order_seq_cst);
    // From inside a handler only the other calls are waited for.
    const int64_t own = insideOnThisThread;
    // seq_cst: see the top of this file; it also acquires what the last call
    // did before it left (its release).
    const auto settled = [own] { return inside.load(std::memory_order_seq_cst) <= own; };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!settled()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vnb::handler_gate
