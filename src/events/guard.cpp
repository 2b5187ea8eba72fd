// The exception guard: logs the caught exception and reports it to the host
// as an error event.
#include "events/guard.hpp"

#include <algorithm>
#include <iterator>
#include <new>

#include "events/event_message.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr const char* kGuardTag = "NATIVE:handle_exception";

// Logs the guard's message and queues it, zero byte included, as an error event.
void report(EventType type, const char* message, size_t length) noexcept {
    logMessage(0, kGuardTag, message);
    onEvent(type, {reinterpret_cast<const uint8_t*>(message), length + 1});
}

template <class... Args>
void formatAndReport(EventType type, fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        fmt::memory_buffer text;
        fmt::vformat_to(std::back_inserter(text), fmt::string_view(format), fmt::make_format_args(args...));
        text.push_back('\0');
        report(type, text.data(), text.size() - 1);
    } catch (...) {
        // No memory for the whole message: report as much of it as fits a
        // fixed buffer on the stack, which needs no allocation.
        char text[512];
        const auto result = fmt::format_to_n(text, sizeof text - 1, fmt::runtime(fmt::string_view(format)), args...);
        const size_t length = std::min(result.size, sizeof text - 1);
        text[length] = '\0';
        report(type, text, length);
    }
}

}  // namespace

const char* exceptionText(const std::exception& exception) noexcept {
    if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) return "bad allocation";
    return exception.what();
}

void handle_exception(std::exception_ptr exception, const char* context) noexcept {
    if (!context) context = "";
    if (!exception) {
        formatAndReport(UnknownExceptionCaught, "Unknown exception in {}", context);
        return;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& caught) {
        formatAndReport(ExceptionCaught, "{}: Caught exception: {}", context, exceptionText(caught));
    } catch (...) {
        formatAndReport(UnknownExceptionCaught, "Unknown exception in {}", context);
    }
}

void reportCaught(const char* context) noexcept { handle_exception(std::current_exception(), context); }

}  // namespace vnb
