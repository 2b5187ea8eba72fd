// The surface's boxed value over the platform's IReference<T>.
#pragma once

#include "abi/windows_foundation.hpp"
#include "conversions.hpp"

namespace vwinrt {

// Reads the value out of a platform IReference on each Value call and converts it with Convert,
// which by default returns it unchanged.
template <class SurfaceT, class AbiT, class Convert = to_same>
class boxed_value final : public rt::IReference<SurfaceT>, public wrapped_as<abi::foundation::IReference<AbiT>> {
public:
    using wrapped_as<abi::foundation::IReference<AbiT>>::wrapped_as;

    SurfaceT Value() override {
        // Zero-initialised, then filled by the platform; a failed call throws before the zero
        // could be returned.
        abi::abi_t<AbiT> value{};
        check(this->abi()->get_Value(&value));
        return Convert{}(value);
    }
};

struct to_time_span {
    // Both sides count 100-nanosecond units, so 10,000,000 remains one second.
    rt::TimeSpan operator()(abi::foundation::TimeSpan::layout value) const { return rt::TimeSpan{value.Duration}; }
};

using int16_box = boxed_value<int16_t, int16_t>;
using uint8_box = boxed_value<uint8_t, uint8_t>;
using time_span_box = boxed_value<rt::TimeSpan, abi::foundation::TimeSpan, to_time_span>;

}  // namespace vwinrt
