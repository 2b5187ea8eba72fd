// The signal-strength filter values a scan starts with, fixed from the
// host's arguments.
#pragma once

#include <cstdint>

namespace vnb {

struct WatcherSettings {
    int16_t inRangeThresholdDbm = -127;
    int16_t outOfRangeThresholdDbm = -128;
    int32_t samplingIntervalMs = 0;

    // SamplingInterval in 100-nanosecond ticks.
    int64_t samplingIntervalTicks() const { return int64_t{samplingIntervalMs} * 10000; }
};

// In-range at least -127, out-of-range at least -128 and below the in-range
// threshold whenever the host asked for it above, sampling interval within
// [0, 25500] ms. Values beyond the 16-bit range saturate rather than wrap, so
// an out-of-range argument above the in-range one always ends up below it.
WatcherSettings fixWatcherSettings(int32_t inRangeDbm, int32_t outOfRangeDbm, int32_t samplingMs);

}  // namespace vnb
