#pragma once

#include "base.hpp"

namespace rt {

// Boxes values; the result answers `as<IReference<T>>`.
struct IPropertyValueStatics : virtual IInspectable {
    virtual Ref<IInspectable> CreateInt16(int16_t value) = 0;
    virtual Ref<IInspectable> CreateTimeSpan(TimeSpan value) = 0;
};

}  // namespace rt
