// The log sink: the host's function once installed, the built-in one before.
#include "frame/log.hpp"

#include <atomic>
#include <cstring>
#include <string>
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

}  // namespace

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

namespace {

// The built-in sink's line, "Level: {} --- {} --- {}\n", put together from its
// pieces: no format engine, and no memory asked for unless the line is
// longer than the stack's room and any line this thread wrote before.
class DefaultSinkLine {
public:
    DefaultSinkLine(uint8_t level, std::string_view tag, std::string_view message) {
        constexpr std::string_view kLevel = "Level: ";
        constexpr std::string_view kBetween = " --- ";
        char digits[3];
        const size_t digitCount = level >= 100 ? 3 : level >= 10 ? 2 : 1;
        for (size_t i = digitCount, rest = level; i-- > 0; rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
        const size_t length = kLevel.size() + digitCount + 2 * kBetween.size() + tag.size() + message.size() + 1;
        char* out = room(length);
        out = put(out, kLevel);
        out = put(out, {digits, digitCount});
        out = put(out, kBetween);
        out = put(out, tag);
        out = put(out, kBetween);
        out = put(out, message);
        *out = '\n';
        length_ = length;
    }
    std::string_view text() const noexcept { return {line_, length_}; }

private:
    static char* put(char* out, std::string_view piece) noexcept {
        std::memcpy(out, piece.data(), piece.size());
        return out + piece.size();
    }
    // May throw std::bad_alloc for a line longer than the stack's room. A
    // rare long line takes the heap each time: kept in a thread_local, its
    // destructor would keep the library loaded.
    char* room(size_t length) {
        if (length <= sizeof onStack_) return line_ = onStack_;
        longLine_.resize(length);
        return line_ = longLine_.data();
    }

    char onStack_[2048];
    std::string longLine_;
    char* line_ = nullptr;
    size_t length_ = 0;
};

}  // namespace

void VNB_CALL defaultLogCallback(uint8_t level, const char* tag, const char* message) {
    if (level == 4) return;
    if (!tag) tag = "";
    if (!message) message = "";
    try {
        const DefaultSinkLine line(level, tag, message);
        // One write per line, so that lines of different threads do not interleave.
        writeStandardError(line.text());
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
