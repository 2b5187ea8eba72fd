#include "advertisement/range_filter.hpp"

namespace sim {

bool RangeFilter::offer(uint64_t address, int16_t rssi, Clock::time_point now) {
    Device& device = devices_[address];
    if (!device.inRange) {
        if (settings_.inRangeThresholdDbm && rssi < *settings_.inRangeThresholdDbm) return false;
        device.inRange = true;
        device.lastStrong = now;
        device.lastReported.reset();
        return sampled(device, now);
    }
    // With thresholds of -70 and -80, a new device at -75 is dropped but one already in range is
    // kept. At -85 it is dropped and lastStrong stays, so the timeout keeps running.
    if (settings_.outOfRangeThresholdDbm && rssi < *settings_.outOfRangeThresholdDbm) return false;
    device.lastStrong = now;
    return sampled(device, now);
}

bool RangeFilter::sampled(Device& device, Clock::time_point now) const {
    if (settings_.samplingInterval > Clock::duration::zero() && device.lastReported &&
        now - *device.lastReported < settings_.samplingInterval)
        return false;
    // Only a reported advertisement moves this time: with a 1000 ms interval and a report at 0,
    // those at 400 and 900 are dropped and one at 1000 passes.
    device.lastReported = now;
    return true;
}

std::optional<RangeFilter::Clock::time_point> RangeFilter::nextExpiry(uint64_t address) const {
    if (!settings_.outOfRangeThresholdDbm) return std::nullopt;
    auto it = devices_.find(address);
    if (it == devices_.end() || !it->second.inRange) return std::nullopt;
    return it->second.lastStrong + settings_.outOfRangeTimeout;
}

bool RangeFilter::expire(uint64_t address, Clock::time_point now) {
    auto due = nextExpiry(address);
    if (!due || now < *due) return false;
    devices_[address].inRange = false;
    return true;
}

}  // namespace sim
