// Platform failures become the surface's HRESULT-carrying failure.
#pragma once

#include <winerror.h>

#include "vostrel_rt/base.hpp"

namespace vwinrt {

inline void check(HRESULT result) {
    if (FAILED(result)) throw rt::hresult_error(static_cast<rt::hresult>(result));
}

}  // namespace vwinrt
