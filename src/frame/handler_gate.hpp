// The gate of the runtime's way into the library: every notification
// handler the library registers passes it, so that closeNative can turn later
// calls away and wait until no runtime thread is inside the library, nor
// is about to run one of its handlers. After that the host may unload the
// library.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace vnb {

namespace handler_gate {

// Lets handlers in again: the exports that register handlers call it, so
// that the library works after a closeNative as before it.
void open() noexcept;

// Turns later handler calls away, then waits until every handler call that
// got in has left, for at most `limit`; true when that was reached. A
// closeNative made from inside a handler (its log sink) waits for the others
// only. While it waits it calls
// `whileWaiting` every millisecond or so (closeNative lets producers waiting
// on a full queue go with it).
bool closeAndWait(std::chrono::milliseconds limit, const std::function<void()>& whileWaiting);

// Handler calls inside the library now: what the closing line reports when
// the wait runs out.
int64_t callsInside() noexcept;

// One handler call: admitted unless the gate is closed.
class Pass {
public:
    Pass() noexcept;
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool admitted() const noexcept { return admitted_; }

private:
    bool admitted_;
};

}  // namespace handler_gate

// A handler for the runtime whose every call passes the gate. `Body` is
// called with the handler's arguments. Trivially copyable (a function
// pointer or a lambda without captures), so that the runtime's copies of it
// live inside the std::function and copying one never allocates.
template <class Body>
class GatedHandler {
    static_assert(std::is_trivially_copyable_v<Body> && sizeof(Body) <= sizeof(void*),
                  "the runtime copies handlers on every delivery; they must copy without allocating");

public:
    explicit GatedHandler(Body body) noexcept : body_(body) {}

    template <class... Args>
    void operator()(const Args&... args) const {
        const handler_gate::Pass pass;
        if (pass.admitted()) body_(args...);
    }

private:
    Body body_;
};

// The runtime's handler type `Handler` (a std::function) around a gated `body`.
template <class Handler, class Body>
Handler gatedHandler(Body body) {
    return Handler(GatedHandler<Body>(body));
}

}  // namespace vnb
