// Windows.Foundation.PropertyValue: boxes values.
#include <vostrel_rt/activation.hpp>
#include <vostrel_rt/property_value.hpp>

#include "core/activation.hpp"
#include "core/faults.hpp"
#include "core/values.hpp"

namespace sim {
namespace {

// Wraps plain values as inspectable objects, recording each call with the value as text. It keeps
// no state between calls.
inline constexpr char kPropertyValueStatics[] = "PropertyValueStatics";

class PropertyValueStatics final : public rt::IPropertyValueStatics, Tracked<kPropertyValueStatics> {
public:
    rt::Ref<rt::IInspectable> CreateInt16(int16_t value) override {
        enter("PropertyValue.CreateInt16", std::to_string(value));
        // The explicit type matters: it keeps the box a 16-bit one, although the text above is
        // made from the value widened to int.
        return box<int16_t>(value);
    }
    rt::Ref<rt::IInspectable> CreateTimeSpan(rt::TimeSpan value) override {
        // Recorded as the raw tick count, with no conversion to seconds or milliseconds.
        enter("PropertyValue.CreateTimeSpan", std::to_string(value.ticks));
        return box<rt::TimeSpan>(value);
    }
};

const ClassRegistration registration{rt::class_name::PropertyValue,
                                     [] { return std::make_shared<PropertyValueStatics>(); }};

}  // namespace
}  // namespace sim
