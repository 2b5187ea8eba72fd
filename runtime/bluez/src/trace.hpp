// The runtime's own trace of what it asked bluetoothd and what it heard,
// for a fault that shows only against a real stack: off unless
// VOSTREL_BLUEZ_TRACE names a file, which then receives one line per call,
// answer, signal and decision, stamped with a monotonic time in
// milliseconds and the thread.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace vbz {

bool tracing();
void writeTrace(std::string_view line);

template <class... Args>
void trace(fmt::format_string<Args...> format, Args&&... args) {
    if (tracing()) writeTrace(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vbz
