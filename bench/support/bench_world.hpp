// What the benchmarks of the simulated runtime share: a world of connected,
// watched devices (the host's side is support/paced_host.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vostrel_rt/gatt.hpp>

#include "VostrelNativeBLE.h"
#include "support/paced_host.hpp"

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

// For its lifetime the first `devices` devices' notifications reach, in
// place of the library's handler, one that only counts them: what the
// simulated runtime itself costs. The library's handler is not put back.
class CountingHandlers {
public:
    explicit CountingHandlers(int devices);
    ~CountingHandlers();
    CountingHandlers(const CountingHandlers&) = delete;
    CountingHandlers& operator=(const CountingHandlers&) = delete;

    uint64_t delivered() const { return delivered_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> delivered_{0};
    std::vector<std::pair<rt::Ref<rt::IGattCharacteristic>, rt::event_token>> counting_;
};

}  // namespace bench
