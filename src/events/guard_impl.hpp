// Definitions of the guard's templates; included by guard.hpp.
#pragma once

#include <utility>

#include "frame/log.hpp"

namespace vnb {

template <class... Args>
void reportCaughtAt(LogLevel level, const char* tag, const char* context, fmt::format_string<Args...> format,
                    Args&&... args) noexcept {
    auto caught = std::current_exception();
    try {
        logf(level, tag, format, std::forward<Args>(args)...);
    } catch (...) {
        logMessage(level, tag, "Error (Exception) occurred");  // no memory for the line itself
    }
    handle_exception(caught, context);
}

template <class... Args>
void reportCaught(const char* tag, const char* context, fmt::format_string<Args...> format, Args&&... args) noexcept {
    reportCaughtAt(0, tag, context, format, std::forward<Args>(args)...);
}

template <class Result, class Body>
Result guardedExport(const char* tag, const char* context, const char* failureMessage, Result failureResult,
                     Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        reportCaught(tag, context, "{}", failureMessage);
        return failureResult;
    }
}

}  // namespace vnb
