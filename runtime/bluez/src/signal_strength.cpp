/*
 * Stores a caller's signal-strength settings and decides from them which advertisements pass.
 * RangeGate copies the thresholds and the interval when it is built, so later changes to the
 * filter object do not reach an existing gate. admit keeps state per address and checks range
 * first, then spacing. The gate has no lock of its own; the watcher calls admit under its mutex.
 */
#include "signal_strength.hpp"

#include "foundation.hpp"

namespace vbz {
namespace {

class SignalStrengthFilter final : public rt::IBluetoothSignalStrengthFilter {
public:
    rt::Ref<rt::IReference<int16_t>> InRangeThresholdInDBm() override { return inRange_; }
    void InRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) override { inRange_ = value; }
    rt::Ref<rt::IReference<int16_t>> OutOfRangeThresholdInDBm() override { return outOfRange_; }
    void OutOfRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) override { outOfRange_ = value; }
    rt::Ref<rt::IReference<rt::TimeSpan>> OutOfRangeTimeout() override { return timeout_; }
    void OutOfRangeTimeout(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) override { timeout_ = value; }
    rt::Ref<rt::IReference<rt::TimeSpan>> SamplingInterval() override { return sampling_; }
    void SamplingInterval(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) override { sampling_ = value; }

private:
    rt::Ref<rt::IReference<int16_t>> inRange_;
    rt::Ref<rt::IReference<int16_t>> outOfRange_;
    rt::Ref<rt::IReference<rt::TimeSpan>> timeout_;
    rt::Ref<rt::IReference<rt::TimeSpan>> sampling_;
};

template <class T>
std::optional<T> valueOf(const rt::Ref<rt::IReference<T>>& reference) {
    // A null reference means the setting was not given, which turns the matching check off.
    if (!reference) return std::nullopt;
    return reference->Value();
}

}  // namespace

rt::Ref<rt::IBluetoothSignalStrengthFilter> makeSignalStrengthFilter() {
    return std::make_shared<SignalStrengthFilter>();
}

RangeGate::RangeGate(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& filter) {
    // Without a filter there are no thresholds and the interval is zero, so admit passes
    // everything.
    if (!filter) return;
    inRange_ = valueOf(filter->InRangeThresholdInDBm());
    outOfRange_ = valueOf(filter->OutOfRangeThresholdInDBm());
    // A tick is 100 ns, so a one-second interval of 10,000,000 ticks becomes 1,000,000,000 ns.
    if (auto sampling = valueOf(filter->SamplingInterval()))
        sampling_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(sampling->ticks * 100));
}

bool RangeGate::admit(uint64_t address, int16_t rssi, std::chrono::steady_clock::time_point now) {
    auto& device = devices_[address];
    // Two thresholds give hysteresis. With -70 in and -80 out, a new device at -75 is refused, one
    // at -68 enters, -75 then stays in range, and -81 leaves; after that -75 is refused again.
    if (!device.inRange) {
        if (inRange_ && rssi < *inRange_) return false;
        device.inRange = true;
    } else if (outOfRange_ && rssi < *outOfRange_) {
        device.inRange = false;
        return false;
    }
    // The delivered flag lets a device's first advertisement through, as last holds no real time
    // yet. Refused ones leave last alone, so the interval runs from the last delivery, even across
    // leaving and re-entering range.
    if (sampling_.count() > 0 && device.delivered && now - device.last < sampling_) return false;
    device.delivered = true;
    device.last = now;
    return true;
}

}  // namespace vbz
