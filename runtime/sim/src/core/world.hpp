// The world the runtime plays: a set of sections ("radios", "advertisers",
// "devices", ...), each owned by the fakes of its area. Loading a world resets
// every section and loads each from its part of the JSON.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

struct WorldSection {
    // `value` is the section's JSON, or null when the world has none.
    // Throw std::invalid_argument with a message naming the bad field.
    std::function<void(const nlohmann::json& value)> load;
    // Stop the section's activity (timers, advertising, notifying) and drop
    // its state; called before every load and at reset.
    std::function<void()> clear;
};

struct WorldSectionRegistration {
    WorldSectionRegistration(std::string name, WorldSection section);
};

// Makes sure a world is loaded (the default one when nothing was), so that
// fakes can read it. Cheap after the first call.
void ensureWorld();

// Incremented at every load: periodic tasks of an earlier world compare it
// and stop.
uint64_t worldGeneration();

}  // namespace sim
