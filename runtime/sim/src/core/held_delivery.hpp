// Deliveries held back until a moment of the world arrives (the next start
// of a watcher, the next session of a device), or at most until a limit
// passes: the late Stopped and the late session status of harsh timing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/pool.hpp"

namespace sim {

// Runs `deliver` once on a pool thread: soon after `moment` next arrives, or
// after `limit` when it does not arrive before. Without a limit it waits for
// the moment alone and, until then, is not work that quiesce waits for.
void holdUntil(std::string moment, ThreadPool::Task deliver,
               std::optional<std::chrono::microseconds> limit = std::nullopt);

// Lets the deliveries held for `moment` go.
void arrive(std::string_view moment);

}  // namespace sim
