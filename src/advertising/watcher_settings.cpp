/*
 * Fits the host's scan arguments into the 16-bit thresholds and the sampling interval of
 * WatcherSettings, by adjusting values and never by refusing them.
 */
#include "advertising/watcher_settings.hpp"

#include <algorithm>
#include <limits>

namespace vnb {
namespace {

constexpr int32_t kLowestInRangeDbm = -127;
constexpr int32_t kLowestOutOfRangeDbm = -128;
constexpr int32_t kLongestSamplingIntervalMs = 25500;

int16_t saturate16(int64_t value) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace

WatcherSettings fixWatcherSettings(int32_t inRangeDbm, int32_t outOfRangeDbm, int32_t samplingMs) {
    WatcherSettings settings;
    settings.inRangeThresholdDbm = saturate16(std::max(inRangeDbm, kLowestInRangeDbm));
    // Compares the arguments as passed, before any clamping. Equal thresholds take the other
    // branch, so -60 and -60 both stay -60.
    if (outOfRangeDbm > inRangeDbm) {
        // In-range -50 with out-of-range -40 gives -51. The subtraction is done in 64 bits because
        // the lowest int32_t minus 1 would overflow.
        settings.outOfRangeThresholdDbm = saturate16(int64_t{inRangeDbm} - 1);
        // Only when the in-range argument lies beyond the 16-bit range.
        if (settings.outOfRangeThresholdDbm >= settings.inRangeThresholdDbm)
            settings.outOfRangeThresholdDbm = static_cast<int16_t>(settings.inRangeThresholdDbm - 1);
    } else {
        settings.outOfRangeThresholdDbm = saturate16(std::max(outOfRangeDbm, kLowestOutOfRangeDbm));
    }
    settings.samplingIntervalMs = std::clamp(samplingMs, 0, kLongestSamplingIntervalMs);
    return settings;
}

}  // namespace vnb
