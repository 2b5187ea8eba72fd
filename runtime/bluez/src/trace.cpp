/*
 * Appends stamped lines to a log file that is opened on first use and shared by the whole process.
 * Callers ask the gate before writing, because the writer needs a non-null file.
 */
#include "trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vbz {
namespace {

std::FILE* traceFile() {
    // Opened once, never closed: lines may come while the process exits.
    static std::FILE* file = [] {
        const char* path = std::getenv("VOSTREL_BLUEZ_TRACE");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

}  // namespace

bool tracing() { return traceFile() != nullptr; }

void writeTrace(std::string_view line) {
    static std::mutex mutex;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double ms = std::chrono::duration<double, std::milli>(now).count();
    // Only a short label: two threads may share the same four digits.
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 10000;
    // The time was taken before this lock, so competing threads can write lines slightly out of
    // time order.
    std::lock_guard lock(mutex);
    fmt::print(traceFile(), "{:.3f} [{:04}] {}\n", ms, thread, line);
    std::fflush(traceFile());
}

}  // namespace vbz
