// What the benchmarks share: a world of connected, watched devices, the
// sinks a host installs, and the process's clocks.
#pragma once

#include <cstdint>
#include <string>

#include "VostrelNativeBLE.h"

namespace bench {

inline constexpr const char* kService = "c0de0001-7a3b-4c5d-9e8f-0123456789ab";
inline constexpr const char* kCharacteristic = "c0de0002-7a3b-4c5d-9e8f-0123456789ab";

uint64_t deviceAddress(int index);

// How each device's characteristic notifies on its own: every `intervalUs`
// a counter of `valueBytes`; 0 only when told to (vsim::notify).
struct Notifying {
    double intervalUs = 0;
    uint32_t valueBytes = 20;
};

// A world of `devices` connected devices, each with one notifying
// characteristic, all watched; the library starts from closeNative, with
// `silentSink` installed.
void connectDevices(int devices, Notifying notifying = {});

// A host sink that takes every line and does nothing with it.
void VNB_CALL silentSink(uint8_t level, const char* tag, const char* message);

// Installs a sink for its lifetime: 0 `silentSink`, 1 the library's default
// sink, writing to a standard error redirected to /dev/null.
class SinkChoice {
public:
    explicit SinkChoice(int64_t choice);
    ~SinkChoice();
    SinkChoice(const SinkChoice&) = delete;
    SinkChoice& operator=(const SinkChoice&) = delete;

private:
    int savedStderr_ = -1;
};

double processCpuSeconds();
// The times a thread of the process gave the processor up to wait (voluntary
// context switches): each is a sleep and a wake-up. Preemption by other load
// on the machine is not counted.
uint64_t processWaits();

}  // namespace bench
