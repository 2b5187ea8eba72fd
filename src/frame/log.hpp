// The library's one log sink and the formatting helpers every subsystem uses.
#pragma once

#include <algorithm>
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
    // fmt::appender writes into the buffer itself, without an iterator adapter.
    fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
    text.push_back('\0');
    logMessage(level, tag, text.data());
}

inline void logLine(LogLevel level, const char* tag, const char* message) { logMessage(level, tag, message); }

// "01:AB:FF"; empty for no bytes.
std::string toHexString(const uint8_t* bytes, size_t count);

// The same dump as a format argument: written straight into the line being
// formatted, without a string of its own.
struct HexDump {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// Writes the dump of `count` bytes (count <= kHexChunkBytes) to `out`, each
// byte preceded by a colon except the very first of the dump; returns the
// number of characters written.
inline constexpr size_t kHexChunkBytes = 64;
size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count, bool first) noexcept;

// The built-in sink: "Level: {} --- {} --- {}\n" on standard error, level 4 dropped.
void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message);

}  // namespace vnb

template <>
struct fmt::formatter<vnb::HexDump> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <class Context>
    auto format(const vnb::HexDump& dump, Context& context) const {
        auto out = context.out();
        char chunk[3 * vnb::kHexChunkBytes];
        for (size_t at = 0; at < dump.count; at += vnb::kHexChunkBytes) {
            const size_t n = dump.count - at < vnb::kHexChunkBytes ? dump.count - at : vnb::kHexChunkBytes;
            out = std::copy_n(chunk, vnb::writeHexChunk(chunk, dump.bytes + at, n, at == 0), out);
        }
        return out;
    }
};
