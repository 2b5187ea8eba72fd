// Boxed values made by the platform's PropertyValue statics.
#include "adapters.hpp"
#include "boxed_value.hpp"

namespace vwinrt {
namespace {

using abi::foundation::IPropertyValueStatics;
using abi::foundation::IReference;

class property_value_statics final : public rt::IPropertyValueStatics, public wrapped_as<IPropertyValueStatics> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IInspectable> CreateInt16(int16_t value) override {
        com_ptr<::IInspectable> boxed;
        // The statics hand out an untyped object; the query below gets the typed interface that
        // int16_box wraps.
        check(abi()->CreateInt16(value, boxed.put()));
        return wrap<int16_box>(boxed.as<IReference<int16_t>>());
    }
    rt::Ref<rt::IInspectable> CreateTimeSpan(rt::TimeSpan value) override {
        com_ptr<::IInspectable> boxed;
        // The tick count passes through unchanged. The platform counts in units of 100
        // nanoseconds, so 10,000,000 ticks make one second.
        check(abi()->CreateTimeSpan(abi::foundation::TimeSpan::layout{value.ticks}, boxed.put()));
        // Wrapping the platform's own box lets `unwrap` find it again when the value is later
        // given to a filter property.
        return wrap<time_span_box>(boxed.as<IReference<abi::foundation::TimeSpan>>());
    }
};

}  // namespace

rt::Ref<rt::IInspectable> wrap_property_value_statics(com_ptr<::IInspectable> statics) {
    return wrap<property_value_statics>(statics.as<IPropertyValueStatics>());
}

}  // namespace vwinrt
