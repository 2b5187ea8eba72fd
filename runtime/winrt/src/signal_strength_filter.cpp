// The signal-strength filter a watcher applies.
#include "adapters.hpp"
#include "boxed_value.hpp"

namespace vwinrt {
namespace {

using abi::bluetooth::IBluetoothSignalStrengthFilter;
using Int16Box = IBluetoothSignalStrengthFilter::Int16Box;
using SpanBox = IBluetoothSignalStrengthFilter::SpanBox;

// The four properties share one pattern: getters go through `get`, which wraps the platform's box,
// and setters go through `unwrap`, which recovers it. Null passes both ways as null.
class signal_strength_filter final : public rt::IBluetoothSignalStrengthFilter,
                                     public wrapped_as<IBluetoothSignalStrengthFilter> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IReference<int16_t>> InRangeThresholdInDBm() override {
        return get<int16_box>(&abi::bluetooth::IBluetoothSignalStrengthFilter::get_InRangeThresholdInDBm);
    }
    void InRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) override {
        // The value must be a box made by this runtime, such as one from CreateInt16; another
        // implementation of the interface throws before the platform is called. The temporary from
        // `unwrap` lives to the end of the full expression, so the raw pointer stays valid during
        // the call.
        check(abi()->put_InRangeThresholdInDBm(unwrap<Int16Box>(value).get()));
    }
    rt::Ref<rt::IReference<int16_t>> OutOfRangeThresholdInDBm() override {
        return get<int16_box>(&abi::bluetooth::IBluetoothSignalStrengthFilter::get_OutOfRangeThresholdInDBm);
    }
    void OutOfRangeThresholdInDBm(const rt::Ref<rt::IReference<int16_t>>& value) override {
        check(abi()->put_OutOfRangeThresholdInDBm(unwrap<Int16Box>(value).get()));
    }
    rt::Ref<rt::IReference<rt::TimeSpan>> OutOfRangeTimeout() override {
        return get<time_span_box>(&abi::bluetooth::IBluetoothSignalStrengthFilter::get_OutOfRangeTimeout);
    }
    void OutOfRangeTimeout(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) override {
        // Time spans need SpanBox here, as the platform interface differs from the one for the
        // thresholds.
        check(abi()->put_OutOfRangeTimeout(unwrap<SpanBox>(value).get()));
    }
    rt::Ref<rt::IReference<rt::TimeSpan>> SamplingInterval() override {
        return get<time_span_box>(&abi::bluetooth::IBluetoothSignalStrengthFilter::get_SamplingInterval);
    }
    void SamplingInterval(const rt::Ref<rt::IReference<rt::TimeSpan>>& value) override {
        check(abi()->put_SamplingInterval(unwrap<SpanBox>(value).get()));
    }

private:
    // Calls the getter given as a member pointer. Platform is deduced from the getter's out
    // parameter, while the caller names Box, the adapter to build. A getter that hands out null
    // makes the result null, not an empty box.
    template <class Box, class Platform>
    rt::Ref<Box> get(HRESULT (STDMETHODCALLTYPE abi::bluetooth::IBluetoothSignalStrengthFilter::*member)(Platform**)) {
        com_ptr<Platform> value;
        check((abi().get()->*member)(value.put()));
        return wrap<Box>(std::move(value));
    }
};

}  // namespace

rt::Ref<rt::IBluetoothSignalStrengthFilter> wrap_signal_strength_filter(
    com_ptr<IBluetoothSignalStrengthFilter> filter) {
    return wrap<signal_strength_filter>(std::move(filter));
}

rt::Ref<rt::IInspectable> wrap_signal_strength_filter_instance(com_ptr<::IInspectable> filter) {
    return wrap_signal_strength_filter(filter.as<IBluetoothSignalStrengthFilter>());
}

}  // namespace vwinrt
