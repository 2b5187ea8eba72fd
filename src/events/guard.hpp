// The exception guard: every catch-everything handler in the library ends here.
#pragma once

#include <exception>

#include "frame/log.hpp"

namespace vnb {

// The text a host sees for a standard exception: its what(), except that an
// allocation failure reads "bad allocation" whatever the standard library
// calls it, so that hosts see one wording on every build.
const char* exceptionText(const std::exception& exception) noexcept;

// Logs the exception under "NATIVE:handle_exception" and queues error event -1
// (standard exception) or -2 (anything else, runtime failures included).
// Never throws.
void handle_exception(std::exception_ptr exception, const char* context) noexcept;

// The one way a catch-everything handler reports what it caught: its own line
// at `level` under `tag` (a fixed line when there is no memory to format it),
// then handle_exception with `context`. Call only from inside a catch block.
// Never throws.
template <class... Args>
void reportCaughtAt(LogLevel level, const char* tag, const char* context, fmt::format_string<Args...> format,
                    Args&&... args) noexcept;
// The same with the line at level 0, as almost every handler logs it.
template <class... Args>
void reportCaught(const char* tag, const char* context, fmt::format_string<Args...> format, Args&&... args) noexcept;
// The same for the few handlers that log no line of their own: only
// handle_exception's.
void reportCaught(const char* context) noexcept;

// Runs `body` inside a catch-everything handler for exports that have none of
// their own: on any exception logs `failureMessage` at level 0 under `tag`,
// hands the exception to handle_exception with `context` and returns
// `failureResult`.
template <class Result, class Body>
Result guardedExport(const char* tag, const char* context, const char* failureMessage, Result failureResult,
                     Body&& body) noexcept;

}  // namespace vnb

#include "events/guard_impl.hpp"
