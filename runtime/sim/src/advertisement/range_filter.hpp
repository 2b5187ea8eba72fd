// The signal-strength filter's decisions for one watcher, per device. Pure
// logic over the time it is given; the watcher serialises the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace sim {

class RangeFilter {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        std::optional<int16_t> inRangeThresholdDbm;
        std::optional<int16_t> outOfRangeThresholdDbm;
        Clock::duration outOfRangeTimeout{};
        Clock::duration samplingInterval{};
    };

    // RSSI reported when a device goes out of range.
    static constexpr int16_t kOutOfRangeRssi = -127;

    explicit RangeFilter(Settings settings) : settings_(settings) {}

    // Whether this advertisement is reported.
    bool offer(uint64_t address, int16_t rssi, Clock::time_point now);

    // When the out-of-range check of `address` is due next, if the device can
    // go out of range at all.
    std::optional<Clock::time_point> nextExpiry(uint64_t address) const;

    // True once when the device has gone out of range by `now`: report it
    // with kOutOfRangeRssi.
    bool expire(uint64_t address, Clock::time_point now);

private:
    struct Device {
        bool inRange = false;
        Clock::time_point lastStrong{};  // last advertisement at or above the out-of-range threshold
        std::optional<Clock::time_point> lastReported;
    };

    bool sampled(Device& device, Clock::time_point now) const;

    Settings settings_;
    std::unordered_map<uint64_t, Device> devices_;
};

}  // namespace sim
