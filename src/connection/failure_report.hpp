// What a catch-everything handler of this subsystem does: its own level-0
// line, then the exception guard. Never throws, so it is safe in a handler.
#pragma once

#include <exception>
#include <utility>

#include "frame/guard.hpp"
#include "frame/log.hpp"

namespace vnb {

// Call only from inside a catch block.
template <class... Args>
void reportCaught(const char* tag, const char* context, fmt::format_string<Args...> format, Args&&... args) noexcept {
    auto caught = std::current_exception();
    try {
        logf(0, tag, format, std::forward<Args>(args)...);
    } catch (...) {
        logMessage(0, tag, "Error (Exception) occurred");  // no memory for the line itself
    }
    handle_exception(caught, context);
}

}  // namespace vnb
