// The library's one log sink and the formatting helpers every subsystem uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "VostrelNativeBLE.h"

namespace vnb {

using LogLevel = uint8_t;

// Passes the line to the installed sink (the default sink when none is).
// Never throws; nothing is filtered here.
void logMessage(LogLevel level, const char* tag, const char* message) noexcept;

// A line's text, built on the stack: only a line longer than its 2 KB
// allocates.
using LineText = fmt::basic_memory_buffer<char, 2048>;

// Formats completely, whatever the level, then logs. Formatting may throw
// (std::bad_alloc); the caller's handler deals with that.
template <class Format, class... Args>
void formatAndLog(LogLevel level, const char* tag, const Format& format, Args&&... args) {
    LineText text;
    // fmt::appender writes into the buffer itself, without an iterator adapter.
    fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
    text.push_back('\0');
    logMessage(level, tag, text.data());
}

template <class... Args>
void logf(LogLevel level, const char* tag, fmt::format_string<Args...> format, Args&&... args) {
    formatAndLog(level, tag, format, std::forward<Args>(args)...);
}

// "01:AB:FF"; empty for no bytes.
std::string toHexString(const uint8_t* bytes, size_t count);

// The built-in sink: "Level: {} --- {} --- {}\n" on standard error, level 4 dropped.
void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message);

// What setLogCallback does: installs `callback` as the sink, or the default
// sink for none, announcing the change through the sink installed before.
void setLogSink(LogCallback callback) noexcept;

}  // namespace vnb
