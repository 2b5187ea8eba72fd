// The log sink: the host's function once installed, the built-in one before.
#include "frame/log.hpp"

#include <atomic>
#include <string_view>

#include <vostrel_rt/win32.hpp>

#include "frame/variant.hpp"

namespace vnb {
namespace {

constexpr const char* kSetLogCallbackTag = "NATIVE:setLogCallback";

// One pointer-sized value: a log call on another thread uses either the old or
// the new sink, never a mixture. Null until setLogCallback runs.
std::atomic<LogCallback> installedSink{nullptr};
static_assert(std::atomic<LogCallback>::is_always_lock_free);

void writeStandardError(std::string_view text) noexcept { win32::WriteStandardError(text.data(), text.size()); }

void install(LogCallback sink) noexcept {
    // release: whatever the host set up before handing us its sink is visible
    // to the threads that call it.
    installedSink.store(sink, std::memory_order_release);
}

thread_local fmt::memory_buffer threadLongLine;
thread_local bool threadLongLineInUse = false;

}  // namespace

LongLineText::LongLineText() {
    if (threadLongLineInUse) {
        text_ = &own_.emplace();
        return;
    }
    threadLongLineInUse = true;
    threadLongLine.clear();  // keeps its capacity
    text_ = &threadLongLine;
}

LongLineText::~LongLineText() {
    if (text_ == &threadLongLine) threadLongLineInUse = false;
}

void LongLineText::log(LogLevel level, const char* tag) {
    text_->push_back('\0');
    logMessage(level, tag, text_->data());
}

void logMessage(LogLevel level, const char* tag, const char* message) noexcept {
    // acquire: pairs with the release in install().
    const LogCallback sink = installedSink.load(std::memory_order_acquire);
    if constexpr (kX86Variant) {
        // The 32-bit library always writes to standard error, and to the host's
        // sink as well when one is installed.
        defaultLogCallback(level, tag, message);
        if (sink) sink(level, tag, message);
    } else {
        (sink ? sink : &defaultLogCallback)(level, tag, message);
    }
}

void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message) {
    if (level == 4) return;
    if (!tag) tag = "";
    if (!message) message = "";
    try {
        fmt::memory_buffer line;
        fmt::format_to(std::back_inserter(line), "Level: {} --- {} --- {}\n", unsigned{level}, tag, message);
        // One write per line, so that lines of different threads do not interleave.
        writeStandardError({line.data(), line.size()});
    } catch (...) {
        // No memory for a long line: write it in pieces rather than lose it.
        const char levelText[] = {'L', 'e', 'v', 'e', 'l', ':', ' ', static_cast<char>('0' + level % 10)};
        writeStandardError({levelText, sizeof levelText});
        writeStandardError(" --- ");
        writeStandardError(tag);
        writeStandardError(" --- ");
        writeStandardError(message);
        writeStandardError("\n");
    }
}

void setLogSink(LogCallback callback) noexcept {
    // The lines announcing a change go through the sink installed before it.
    logMessage(2, kSetLogCallbackTag, "setLogCallback called");
    if (!callback) {
        logMessage(1, kSetLogCallbackTag, "Log callback is null, using default log callback instead");
        install(&defaultLogCallback);
        return;
    }
    if constexpr (kX86Variant)
        writeStandardError("Log callback set to: Custom callback\n");
    else
        logMessage(2, kSetLogCallbackTag, "Log set to: Custom callback");
    install(callback);
}

}  // namespace vnb
