// Definitions of the guard's templates; included by guard.hpp.
#pragma once

#include <utility>

#include "frame/log.hpp"

namespace vnb {

template <class Result, class Body>
Result guardedExport(const char* tag, const char* context, const char* failureMessage, Result failureResult,
                     Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        logMessage(0, tag, failureMessage);
        handle_exception(std::current_exception(), context);
        return failureResult;
    }
}

}  // namespace vnb
