// The simulated runtime's control API for C++ tests, the demo and tools.
// Area-specific verbs live beside this header (radios.hpp, advertisers.hpp,
// devices.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vostrel_rt/base.hpp>

#include "vostrel_sim/fault_kinds.h"

namespace vsim {

// ---- the world -------------------------------------------------------------
// Replaces the whole world; sections missing from the JSON are empty. Throws
// std::invalid_argument with a readable message on malformed input.
VRT_API void loadWorldJson(std::string_view json);
VRT_API void loadWorldFile(const std::string& path);
// Back to the default world (also what is present when nothing was loaded).
VRT_API void resetWorld();
VRT_API std::string defaultWorldJson();
VRT_API void setOsBuild(uint32_t build);
VRT_API uint32_t osBuild();

// ---- faults ----------------------------------------------------------------
// The kinds of fault_kinds.h (Hang: until releaseHangs()).
#define VSIM_FAULT_KIND_ENUMERATOR(c_name, name, value, meaning) name = value,
enum class FaultKind : int { VSIM_FAULT_KINDS(VSIM_FAULT_KIND_ENUMERATOR) };
#undef VSIM_FAULT_KIND_ENUMERATOR

// Whether `kind` is the value of one of them.
constexpr bool isFaultKind(int kind) noexcept {
#define VSIM_FAULT_KIND_MATCH(c_name, name, value, meaning) || kind == value
    return false VSIM_FAULT_KINDS(VSIM_FAULT_KIND_MATCH);
#undef VSIM_FAULT_KIND_MATCH
}
struct Fault {
    FaultKind kind = FaultKind::Fail;
    rt::hresult code = rt::hr::fail;
    int skip = 0;    // matching calls let through first
    int times = -1;  // how often it fires; -1 always
};
// Throws std::invalid_argument, naming the closest known names, when the
// runtime has no operation of that name.
VRT_API void injectFault(std::string operation, Fault fault);
// Every operation a fault can be armed on, sorted.
VRT_API std::vector<std::string> operationNames();
VRT_API void clearFaults();
// Lets go every hang whose operation was called before, also one that has not
// reached its wait yet; later calls hang again while the fault is armed. The
// operations let go are on the runtime's pool when this returns: quiesce()
// waits for them.
VRT_API void releaseHangs();

// ---- the apartment ---------------------------------------------------------
// Activation fails with hr::not_initialized until CoIncrementMTAUsage was
// called once; resetApartment() forgets that call (for tests of the retry).
VRT_API void resetApartment();
VRT_API int64_t mtaUsageCount();

// ---- what the library did --------------------------------------------------
struct Call {
    std::string operation;  // "Class.Member"
    std::string detail;     // argument summary, e.g. "address=0000A1B2C3D4E5F6"
};
// How many of the most recent calls keep their details; callCount counts all.
inline constexpr size_t kRecordedCallDetails = 200000;
VRT_API std::vector<Call> calls();
VRT_API std::vector<Call> calls(std::string_view operation);
VRT_API int64_t callCount(std::string_view operation);
VRT_API void clearCalls();
// Recording is on from the start. The benchmarks switch it off, so that they
// time the runtime's work rather than its record of it; while off, calls()
// and callCount() learn of nothing new. Faults still fire.
VRT_API void setCallRecording(bool on);

VRT_API int64_t liveObjects();
VRT_API int64_t liveObjects(std::string_view className);
VRT_API int64_t liveRegistrations();
// Handler invocations that ended in an exception the event source absorbed.
VRT_API int64_t absorbedHandlerFailures();

// ---- time ------------------------------------------------------------------
// Waits until no one-shot runtime work (a completion, an event delivery, also
// one that waits for its latency) is queued or running. Periodic activity (an
// advertiser, a notifying characteristic, and what it delivers) keeps going
// and is not waited for.
VRT_API void quiesce();

// The runtime's thread pool: it grows by one worker when queued work finds
// every worker blocked for a short while, and extra workers retire once idle.
struct PoolInfo {
    unsigned workers = 0;      // now
    unsigned baseWorkers = 0;  // kept when idle (1 under harsh timing)
    unsigned peakWorkers = 0;  // most at once since the process started
    uint64_t injected = 0;     // workers added because the others were blocked
    unsigned running = 0;      // tasks of either kind being run now (one held in a handler too)
};
VRT_API PoolInfo poolInfo();

// Harsh timing (see README): whether it is on, and its seed.
VRT_API bool harshTiming();
VRT_API uint64_t harshSeed();
// Latency given to every asynchronous operation that has none of its own.
VRT_API void setDefaultLatency(std::chrono::microseconds latency);

}  // namespace vsim
