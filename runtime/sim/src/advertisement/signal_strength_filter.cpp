/*
 * Holds a signal strength filter's two thresholds and two durations, and hands them out boxed,
 * with null standing for a value that is not set. Each setter unboxes its argument, passes its
 * text to enter(), checks a duration against the limits below and stores the result under mutex_.
 * The getters box the stored value again under the same mutex. A watcher skips the boxed getters
 * and takes all four values at once through settings(). The factory at the end creates filters and
 * is registered under the class name during static initialisation.
 */
#include "advertisement/signal_strength_filter.hpp"

#include <string>

#include <vostrel_rt/activation.hpp>

#include "core/activation.hpp"
#include "core/faults.hpp"
#include "core/values.hpp"

namespace sim {
namespace {

// The platform's limits for the filter's values.
constexpr int64_t kTicksPerSecond = 10'000'000;
// Multiplying first keeps the half second: 255 * 10,000,000 / 10 is 255,000,000 ticks, while 255 /
// 10 in integers would already have dropped to 25.
constexpr int64_t kMaxSamplingIntervalTicks = 255 * kTicksPerSecond / 10;  // 25.5 s
constexpr int64_t kMinOutOfRangeTimeoutTicks = 1 * kTicksPerSecond;
constexpr int64_t kMaxOutOfRangeTimeoutTicks = 60 * kTicksPerSecond;

template <class T>
std::optional<T> unbox(const rt::Ref<rt::IReference<T>>& value) {
    if (!value) return std::nullopt;
    return value->Value();
}

template <class T>
rt::Ref<rt::IReference<T>> rebox(const std::optional<T>& value) {
    if (!value) return nullptr;
    return box<T>(*value);
}

template <class T>
std::string describe(const std::optional<T>& value) {
    return value ? std::to_string(*value) : std::string("null");
}

// The setters call this before they lock or store, so a rejected value leaves the earlier one in
// place.
void requireInRange(bool inRange) {
    if (!inRange) throw rt::hresult_error(rt::hr::invalid_arg, u"value out of range");
}

}  // namespace

rt::Ref<rt::IReference<int16_t>> SignalStrengthFilter::InRangeThresholdInDBm() {
    std::lock_guard lock(mutex_);
    return rebox(settings_.inRangeThresholdDbm);
}

void SignalStrengthFilter::InRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) {
    auto v = unbox(value);
    enter("BluetoothSignalStrengthFilter.InRangeThresholdInDBm", describe(v));
    std::lock_guard lock(mutex_);
    settings_.inRangeThresholdDbm = v;
}

rt::Ref<rt::IReference<int16_t>> SignalStrengthFilter::OutOfRangeThresholdInDBm() {
    std::lock_guard lock(mutex_);
    return rebox(settings_.outOfRangeThresholdDbm);
}

void SignalStrengthFilter::OutOfRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) {
    auto v = unbox(value);
    enter("BluetoothSignalStrengthFilter.OutOfRangeThresholdInDBm", describe(v));
    std::lock_guard lock(mutex_);
    settings_.outOfRangeThresholdDbm = v;
}

rt::Ref<rt::IReference<rt::TimeSpan>> SignalStrengthFilter::OutOfRangeTimeout() {
    std::lock_guard lock(mutex_);
    // The setting is kept as a bare tick count, so rebox() does not fit here: the count must be
    // wrapped in a TimeSpan before boxing.
    if (!settings_.outOfRangeTimeoutTicks) return nullptr;
    return box(rt::TimeSpan{*settings_.outOfRangeTimeoutTicks});
}

void SignalStrengthFilter::OutOfRangeTimeout(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) {
    std::optional<int64_t> ticks;
    if (value) ticks = value->Value().ticks;
    // Comes before the range check, so a timeout that is about to be rejected still reaches
    // enter().
    enter("BluetoothSignalStrengthFilter.OutOfRangeTimeout", describe(ticks));
    // Null skips the check and clears the setting. Both limits are inclusive: 10,000,000 and
    // 600,000,000 ticks pass, 9,999,999 throws.
    if (ticks) requireInRange(*ticks >= kMinOutOfRangeTimeoutTicks && *ticks <= kMaxOutOfRangeTimeoutTicks);
    std::lock_guard lock(mutex_);
    settings_.outOfRangeTimeoutTicks = ticks;
}

rt::Ref<rt::IReference<rt::TimeSpan>> SignalStrengthFilter::SamplingInterval() {
    std::lock_guard lock(mutex_);
    if (!settings_.samplingIntervalTicks) return nullptr;
    return box(rt::TimeSpan{*settings_.samplingIntervalTicks});
}

void SignalStrengthFilter::SamplingInterval(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) {
    std::optional<int64_t> ticks;
    if (value) ticks = value->Value().ticks;
    enter("BluetoothSignalStrengthFilter.SamplingInterval", describe(ticks));
    // Zero is accepted here, unlike for the timeout. 255,000,000 ticks passes and 255,000,001
    // throws.
    if (ticks) requireInRange(*ticks >= 0 && *ticks <= kMaxSamplingIntervalTicks);
    std::lock_guard lock(mutex_);
    settings_.samplingIntervalTicks = ticks;
}

// Copies all four values under one lock, so a caller cannot see one setter's change half made.
SignalStrengthSettings SignalStrengthFilter::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

namespace {

inline constexpr char kFilterFactoryClass[] = "BluetoothSignalStrengthFilterFactory";

class FilterFactory final : public rt::IActivationFactory, Tracked<kFilterFactoryClass> {
public:
    rt::Ref<rt::IInspectable> ActivateInstance() override {
        enter("BluetoothSignalStrengthFilter.ActivateInstance");
        return std::make_shared<SignalStrengthFilter>();
    }
};

const ClassRegistration registration{rt::class_name::BluetoothSignalStrengthFilter,
                                     [] { return std::make_shared<FilterFactory>(); }};

}  // namespace
}  // namespace sim
