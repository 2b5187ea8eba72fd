// The exports' result codes by name, from the result list of the public
// header: result::connectToDevice::kNoDevice is the row (connectToDevice,
// NoDevice) of VNB_RESULT_LIST. The shared groups have names of their own
// (result::caught::kFailure, result::characteristicAccess::kNotConnected,
// result::radioNotOn::kNoRadio), with the values of every export that takes
// them in.
#pragma once

#include "VostrelNativeBLE.h"

namespace vnb::result {

#define VNB_RESULT_CONSTANT(export, name, value, meaning) \
    namespace export {                                    \
        inline constexpr int32_t k##name = value;         \
    }
VNB_RESULT_LIST(VNB_RESULT_CONSTANT)
VNB_CAUGHT_FAILURE_RESULT(VNB_RESULT_CONSTANT, caught)
VNB_RADIO_NOT_ON_RESULTS(VNB_RESULT_CONSTANT, radioNotOn)
VNB_CHARACTERISTIC_ACCESS_RESULTS(VNB_RESULT_CONSTANT, characteristicAccess)
#undef VNB_RESULT_CONSTANT

}  // namespace vnb::result
