#pragma once

#include <functional>

namespace sim {
// Runs `body`; returns 0, or -1 with vsim_last_error() set from what it threw.
int cApiGuard(const std::function<void()>& body);
}  // namespace sim
