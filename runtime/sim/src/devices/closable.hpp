// What every closable fake of this area shares: a member call on a closed
// object is recorded and then fails with the closed-object HRESULT.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include <vostrel_rt/base.hpp>

#include "core/faults.hpp"

namespace sim {

class ClosedFlag {
public:
    // Records `operation` (an armed fault fires first), then fails when closed.
    void enterOpen(std::string_view operation, std::string detail = {}) const {
        enter(operation, std::move(detail));
        throwIfClosed();
    }
    // For asynchronous members, whose start records the call itself.
    void throwIfClosed() const {
        if (closed_.load()) throw rt::hresult_error(rt::hr::closed, u"The object has been closed.");
    }
    // True the first time.
    bool close() { return !closed_.exchange(true); }
    bool closed() const { return closed_.load(); }

private:
    std::atomic<bool> closed_{false};
};

}  // namespace sim
