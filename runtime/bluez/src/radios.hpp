#pragma once

#include <vostrel_rt/radios.hpp>

namespace vbz {

// The statics of the radio class (IRadioStatics).
rt::Ref<rt::IInspectable> radioStatics();

}  // namespace vbz
