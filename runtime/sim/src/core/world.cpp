/*
 * Keeps the registry of named world sections and runs each load across it. Text, a file or the
 * built-in default all end in one path: parse the JSON, raise the generation, clear the sections,
 * quiesce the pool, reject unknown keys, then give each section its part. ensureWorld starts that
 * path with the default when nothing was loaded before. One mutex guards the registry and spans a
 * whole load, while the loaded flag, generation and build number are atomics read without it.
 */
#include "core/world.hpp"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <vostrel_sim/control.hpp>

#include "core/pool.hpp"

namespace sim {

extern const char* const kDefaultWorldJson;  // generated from default_world.json

namespace {

struct Sections {
    std::mutex mutex;  // serialises loads
    std::map<std::string, WorldSection> byName;
};

Sections& sections() {
    // Built on first use, because registrations run during static initialisation in other files,
    // and left undestroyed so it outlives static destructors.
    static Sections* instance = new Sections;
    return *instance;
}

std::atomic<bool> loaded{false};
std::atomic<uint64_t> generation{0};
std::atomic<uint32_t> osBuildNumber{22631};

void loadParsed(const nlohmann::json& world) {
    auto& s = sections();
    std::lock_guard lock(s.mutex);
    // Raised before the clearing, so a periodic task that compares generations already sees itself
    // as outdated while its section is torn down.
    generation.fetch_add(1);
    for (auto& [name, section] : s.byName) section.clear();
    pool().quiesce();
    if (!world.is_object()) throw std::invalid_argument("world: the top level must be an object");
    for (auto it = world.begin(); it != world.end(); ++it) {
        if (it.key() != "osBuild" && it.key() != "comment" && !s.byName.count(it.key()))
            throw std::invalid_argument("world: unknown section '" + it.key() + "'");
    }
    osBuildNumber.store(world.value("osBuild", 22631u));
    // Sections load in name order, as the map sorts them, and not in the order of the JSON.
    for (auto& [name, section] : s.byName) {
        try {
            section.load(world.contains(name) ? world.at(name) : nlohmann::json());
        } catch (const nlohmann::json::exception& e) {
            throw std::invalid_argument("world: section '" + name + "': " + e.what());
        }
    }
    loaded.store(true);
}

// Malformed text throws before loadParsed runs, so the current world stays untouched. The last
// argument of parse makes it accept comments in the JSON.
void loadText(std::string_view json) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json.begin(), json.end(), nullptr, true, true);
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(std::string("world: not valid JSON: ") + e.what());
    }
    loadParsed(parsed);
}

}  // namespace

WorldSectionRegistration::WorldSectionRegistration(std::string name, WorldSection section) {
    auto& s = sections();
    std::lock_guard lock(s.mutex);
    s.byName[std::move(name)] = std::move(section);
}

void stopWorldActivity() {
    auto& s = sections();
    {
        std::lock_guard lock(s.mutex);
        generation.fetch_add(1);
        for (auto& [name, section] : s.byName) section.clear();
    }
    // Bounded: a handler may be held in a full queue of a host that stopped
    // draining.
    pool().settleFor(std::chrono::milliseconds(2000));
}

void ensureWorld() {
    if (loaded.load(std::memory_order_acquire)) return;
    static std::once_flag once;
    // If the default load throws, call_once stays unset and the next caller tries again.
    std::call_once(once, [] {
        if (!loaded.load()) loadText(kDefaultWorldJson);
    });
}

uint64_t worldGeneration() { return generation.load(); }

}  // namespace sim

namespace vsim {

void loadWorldJson(std::string_view json) { sim::loadText(json); }

void loadWorldFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("world: cannot open " + path);
    std::stringstream text;
    text << in.rdbuf();
    sim::loadText(text.str());
}

void resetWorld() { sim::loadText(sim::kDefaultWorldJson); }
std::string defaultWorldJson() { return sim::kDefaultWorldJson; }
void setOsBuild(uint32_t build) { sim::osBuildNumber.store(build); }
uint32_t osBuild() {
    sim::ensureWorld();
    return sim::osBuildNumber.load();
}

void quiesce() { sim::pool().quiesce(); }

PoolInfo poolInfo() {
    auto s = sim::pool().stats();
    return {s.workers, s.baseWorkers, s.peakWorkers, s.injected, s.running};
}

}  // namespace vsim
