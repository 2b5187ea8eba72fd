// The signal-strength filter object, and the gate that applies its settings
// to the advertisements BlueZ reports for each device.
#pragma once

#include <chrono>
#include <map>
#include <optional>

#include <vostrel_rt/bluetooth.hpp>

namespace vbz {

rt::Ref<rt::IBluetoothSignalStrengthFilter> makeSignalStrengthFilter();

// A device enters range at or above the in-range threshold and leaves it
// below the out-of-range threshold (at once: BlueZ reports no samples
// between advertisements to time an out-of-range timeout by). While in
// range, at most one advertisement per sampling interval passes; an interval
// of 0 passes every one.
class RangeGate {
public:
    RangeGate() = default;
    explicit RangeGate(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& filter);

    bool admit(uint64_t address, int16_t rssi, std::chrono::steady_clock::time_point now);

private:
    struct DeviceState {
        bool inRange = false;
        bool delivered = false;
        std::chrono::steady_clock::time_point last{};
    };

    std::optional<int16_t> inRange_;
    std::optional<int16_t> outOfRange_;
    std::chrono::steady_clock::duration sampling_{};
    std::map<uint64_t, DeviceState> devices_;
};

}  // namespace vbz
