// Harsh timing: the runtime shakes its own timing on purpose, from a seed
// that replays the same stream of random choices. Switched on by the
// environment (VSIM_HARSH=<seed> or VSIM_HARSH=random) for the whole process,
// or by a world ("harsh": <seed> | "random" | false) for as long as that world
// is loaded. The seed in use is printed on standard error when it takes effect.
//
// While it is on: every asynchronous completion and event delivery gets a
// random latency, the pool starts with one worker and takes queued work in
// random order, a watcher's Stopped may arrive only after the next start, a
// session's Closed only after its device opened its next session, and a
// handler may stall between its calls into the runtime.
#pragma once

#include <chrono>
#include <cstdint>

namespace sim::harsh {

bool enabled();
uint64_t seed();

// A uniformly drawn value below `bound` (0 when bound is 0).
uint64_t below(uint64_t bound);
bool chance(unsigned percent);

// A random latency added to a completion or delivery: mostly short, now and
// then a few milliseconds. Zero while harsh timing is off.
std::chrono::microseconds jitter();

// A handler's thread may lose the processor right after a call into the
// runtime: on a pool thread, now and then, this stalls 5 to 25 ms.
// Placed in the calls a session handler makes before it acts.
void preemptionPoint();

// How long a held delivery waits for the moment it is held for, before it
// goes anyway.
std::chrono::microseconds holdLimit();

}  // namespace sim::harsh
