/*
 * Forwards each log line to LogCapture and blocks the first one that matches the armed tag and
 * message start. The sink is a plain function without an object, so it shares one static state
 * with LogHold, guarded by a mutex.
 */
#include "support/log_hold.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace host {
namespace {

struct HoldState {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;
    bool released = false;
    std::string tag;
    std::string messageStart;
};

HoldState& state() {
    static HoldState s;
    return s;
}

void VNB_CALL holdingSink(uint8_t level, const char* tag, const char* message) {
    // Recorded before any blocking, so the line can already be read once waitUntilHeld() returns
    // true.
    LogCapture::sink(level, tag, message);
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.armed || s.held || !tag || !message || s.tag != tag) return;
    if (std::string_view(message).substr(0, s.messageStart.size()) != s.messageStart) return;
    // Stays true after the release, which lets later matching lines pass.
    s.held = true;
    s.changed.notify_all();
    // Waiting gives up the mutex, so other threads can log and release() can get in; an earlier
    // release makes it return at once.
    s.changed.wait(lock, [&] { return s.released; });
}

}  // namespace

LogHold::LogHold(std::string tag, std::string messageStart, InstallSink install) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.armed = true;
        s.held = false;
        s.released = false;
        s.tag = std::move(tag);
        s.messageStart = std::move(messageStart);
    }
    (install ? install : lib().setLogCallback)(&holdingSink);
}

LogHold::~LogHold() {
    release();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The sink stays installed and from now on only forwards.
    s.armed = false;
}

bool LogHold::waitUntilHeld() {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (s.changed.wait_for(lock, std::chrono::seconds(30), [&] { return s.held; })) return true;
    ADD_FAILURE() << "no thread logged \"" << s.messageStart << "\" under " << s.tag;
    return false;
}

void LogHold::release() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.released = true;
    s.changed.notify_all();
}

}  // namespace host
