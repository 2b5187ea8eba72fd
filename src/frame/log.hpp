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
    // fmt::appender writes into the buffer itself, without an iterator adapter.
    fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
    text.push_back('\0');
    logMessage(level, tag, text.data());
}

// "01:AB:FF"; empty for no bytes.
std::string toHexString(const uint8_t* bytes, size_t count);

// The same dump as a format argument: written straight into the line being
// formatted, without a string of its own.
struct HexDump {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// Writes ":AB" for each of `count` bytes (count <= kHexChunkBytes) to `out`,
// which holds 3 * count + 1 characters; returns 3 * count.
inline constexpr size_t kHexChunkBytes = 128;
size_t writeHexChunk(char* out, const uint8_t* bytes, size_t count) noexcept;

// The built-in sink: "Level: {} --- {} --- {}\n" on standard error, level 4 dropped.
void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message);

// What setLogCallback does: installs `callback` as the sink, or the default
// sink for none, announcing the change through the sink installed before.
void setLogSink(LogCallback callback) noexcept;

}  // namespace vnb

template <>
struct fmt::formatter<vnb::HexDump> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template <class Context>
    auto format(const vnb::HexDump& dump, Context& context) const {
        // Chunks of text appended whole: the string formatter copies a block
        // into the line's buffer at once, not character by character.
        fmt::formatter<fmt::string_view> text;
        char chunk[3 * vnb::kHexChunkBytes + 1];
        for (size_t at = 0; at < dump.count; at += vnb::kHexChunkBytes) {
            const size_t n = dump.count - at < vnb::kHexChunkBytes ? dump.count - at : vnb::kHexChunkBytes;
            const size_t length = vnb::writeHexChunk(chunk, dump.bytes + at, n);
            const size_t skip = at == 0 ? 1 : 0;  // no colon before the first byte
            context.advance_to(text.format(fmt::string_view(chunk + skip, length - skip), context));
        }
        return context.out();
    }
};
