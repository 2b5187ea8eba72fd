/*
 * Holds the process-wide switch and seed of harsh timing and turns them into random delays and
 * choices. The environment is read once and gives the starting mode; a world's option replaces it
 * through apply, which also restarts the draws and sets up the pool. Each random value comes from
 * the seed and a shared counter, so a seed replays the same stream of values, while the order in
 * which threads ask decides who gets which.
 */
#include "core/harsh.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <vostrel_sim/control.hpp>

#include "core/pool.hpp"
#include "core/world.hpp"

namespace sim::harsh {
namespace {

// The seed counts only while `on` is true; a default Mode is off.
struct Mode {
    bool on = false;
    uint64_t seed = 0;
};

// Two draws of the device fill the high and low halves. The clock is mixed in so that seeds still
// differ where the device repeats itself.
uint64_t freshSeed() {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Base 0 takes the radix from the prefix, so "0x10" is 16 and "010" is 8. Text after the number
// ("12ab"), no number at all, or one too large for 64 bits gives nullopt.
std::optional<uint64_t> parseSeed(const std::string& text) {
    if (text == "random") return freshSeed();
    try {
        size_t used = 0;
        uint64_t value = std::stoull(text, &used, 0);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Mode fromEnvironment() {
    const char* value = std::getenv("VSIM_HARSH");
    if (!value || !*value) return {};
    auto seed = parseSeed(value);
    if (!seed) {
        fmt::print(stderr, "vsim: VSIM_HARSH='{}' is neither a seed nor 'random'; harsh timing stays off\n", value);
        return {};
    }
    return {true, *seed};
}

void announce(uint64_t seed) {
    fmt::print(stderr, "vsim: harsh timing, seed {0} (VSIM_HARSH={0} replays it)\n", seed);
    std::fflush(stderr);
}

// A function-local static, so the variable is read and its seed announced once, however many
// worlds return to this mode.
const Mode& environmentMode() {
    static const Mode mode = [] {
        Mode m = fromEnvironment();
        if (m.on) announce(m.seed);
        return m;
    }();
    return mode;
}

// Relaxed throughout: a draw needs only a distinct counter value, and a
// switch of the mode may take effect a few draws late.
struct State {
    std::atomic<bool> on{environmentMode().on};
    std::atomic<uint64_t> seed{environmentMode().seed};
    std::atomic<uint64_t> draws{0};
};

State& state() {
    static State instance;
    return instance;
}

// splitmix64: one draw from the seed and the draw's number.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t draw() {
    const uint64_t n = state().draws.fetch_add(1, std::memory_order_relaxed);
    // The counter is mixed before it meets the seed. With a plain XOR, draw 2 of seed 1 and draw 3
    // of seed 0 would both come from 3, and nearby seeds would share their values.
    return mix(state().seed.load(std::memory_order_relaxed) ^ mix(n));
}

// The number 0 is a seed and switches harsh timing on; only false or null means off. Negative and
// fractional numbers are refused with an exception.
std::optional<uint64_t> worldSeed(const nlohmann::json& value) {
    if (value.is_null() || value == false) return std::nullopt;
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_string()) {
        if (auto seed = parseSeed(value.get<std::string>())) return seed;
    }
    throw std::invalid_argument("harsh: a seed (a number), \"random\" or false, not " + value.dump());
}

void apply(const Mode& mode) {
    // Worked out before the stores below, which overwrite the mode it compares with. Loading seed
    // 7 twice in a row announces it once.
    const bool changed = mode.on && (!enabled() || mode.seed != seed());
    state().seed.store(mode.seed, std::memory_order_relaxed);
    // Restarting the count makes each world loaded with the same seed begin at the same draw.
    state().draws.store(0, std::memory_order_relaxed);
    state().on.store(mode.on, std::memory_order_relaxed);
    // Lowering the base stops no worker at once: those above it retire after they have been idle
    // for a while.
    pool().setBaseWorkers(mode.on ? 1u : defaultWorkers());
    pool().shuffleQueue(mode.on);
    if (changed) announce(mode.seed);
}

// Absent: what the environment set; false: off for this world.
void loadWorldOption(const nlohmann::json& value) {
    if (value.is_null()) {
        apply(environmentMode());
        return;
    }
    auto worldsSeed = worldSeed(value);
    apply(worldsSeed ? Mode{true, *worldsSeed} : Mode{});
}

const WorldSectionRegistration section{"harsh", {loadWorldOption, [] {}}};

}  // namespace

bool enabled() { return state().on.load(std::memory_order_relaxed); }
uint64_t seed() { return state().seed.load(std::memory_order_relaxed); }

// A bound of 0 returns early, which avoids a division by zero and uses up no draw.
uint64_t below(uint64_t bound) { return bound == 0 ? 0 : draw() % bound; }
bool chance(unsigned percent) { return below(100) < percent; }

// Of 100 bands, 70 give 0 to 199 us, 25 give 200 to 1999 us and 5 give 2000 to 9999 us. Each call
// takes two draws while harsh timing is on and none while it is off.
std::chrono::microseconds jitter() {
    if (!enabled()) return std::chrono::microseconds(0);
    const uint64_t band = below(100);
    if (band < 70) return std::chrono::microseconds(below(200));
    if (band < 95) return std::chrono::microseconds(200 + below(1800));
    return std::chrono::microseconds(2000 + below(8000));
}

void preemptionPoint() {
    // The chance comes last, so that calls from other threads use up no draw and leave the stream
    // where it was.
    if (!enabled() || !pool().onPoolThread() || !chance(25)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + below(20000)));
}

std::chrono::microseconds holdLimit() { return std::chrono::microseconds(20000 + below(30000)); }

}  // namespace sim::harsh

namespace vsim {
bool harshTiming() { return sim::harsh::enabled(); }
uint64_t harshSeed() { return sim::harsh::seed(); }
}  // namespace vsim
