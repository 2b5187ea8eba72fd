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

// Formats completely, whatever the level, then logs. Formatting may throw
// (std::bad_alloc); the caller's handler deals with that.
template <class... Args>
void logf(LogLevel level, const char* tag, fmt::format_string<Args...> format, Args&&... args) {
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
    text.push_back('\0');
    logMessage(level, tag, text.data());
}

inline void logLine(LogLevel level, const char* tag, const char* message) { logMessage(level, tag, message); }

// "01:AB:FF"; empty for no bytes.
std::string toHexString(const uint8_t* bytes, size_t count);

// The built-in sink: "Level: {} --- {} --- {}\n" on standard error, level 4 dropped.
void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message);

}  // namespace vnb
