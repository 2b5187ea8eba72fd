#pragma once

#include <vostrel_rt/activation.hpp>

namespace vbz {

// The default-activation factories of the watcher and of its filter.
rt::Ref<rt::IInspectable> watcherFactory();
rt::Ref<rt::IInspectable> signalStrengthFilterFactory();

}  // namespace vbz
