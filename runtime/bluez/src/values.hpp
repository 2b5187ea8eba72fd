// The property-value boxes and the data writer.
#pragma once

#include <vostrel_rt/runtime.hpp>

namespace vbz {

rt::Ref<rt::IInspectable> propertyValueStatics();
rt::Ref<rt::IInspectable> dataWriterFactory();

}  // namespace vbz
