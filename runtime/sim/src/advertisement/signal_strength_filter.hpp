// Windows.Devices.Bluetooth.BluetoothSignalStrengthFilter: four optional
// values, read by a watcher when it starts.
#pragma once

#include <mutex>
#include <optional>

#include <vostrel_rt/bluetooth.hpp>

#include "core/record.hpp"

namespace sim {

// Declares the filter object that applications configure and the plain settings struct that the
// simulator reads from it. The boxed properties and settings() work on the same mutex-guarded
// struct, so a watcher can take a consistent copy while another thread is still setting values.
inline constexpr char kSignalStrengthFilterClass[] = "BluetoothSignalStrengthFilter";

struct SignalStrengthSettings {
    std::optional<int16_t> inRangeThresholdDbm;
    std::optional<int16_t> outOfRangeThresholdDbm;
    // In ticks of 100 ns, so one second is 10,000,000. When empty, the watcher falls back to its
    // own default timeout.
    std::optional<int64_t> outOfRangeTimeoutTicks;
    std::optional<int64_t> samplingIntervalTicks;
};

class SignalStrengthFilter final : public rt::IBluetoothSignalStrengthFilter, Tracked<kSignalStrengthFilterClass> {
public:
    rt::Ref<rt::IReference<int16_t>> InRangeThresholdInDBm() override;
    void InRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) override;
    rt::Ref<rt::IReference<int16_t>> OutOfRangeThresholdInDBm() override;
    void OutOfRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) override;
    rt::Ref<rt::IReference<rt::TimeSpan>> OutOfRangeTimeout() override;
    void OutOfRangeTimeout(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) override;
    rt::Ref<rt::IReference<rt::TimeSpan>> SamplingInterval() override;
    void SamplingInterval(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) override;

    SignalStrengthSettings settings() const;

private:
    // Mutable so that the const settings() can lock it.
    mutable std::mutex mutex_;
    SignalStrengthSettings settings_;
};

}  // namespace sim
