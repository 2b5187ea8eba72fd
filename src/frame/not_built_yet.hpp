// Exports whose subsystem is not built yet log one level-0 line and return
// their failure code, so that a host can already bind all 24 names.
#pragma once

#include <cstdint>

#include "VostrelNativeBLE.h"

namespace vnb {
int32_t notBuiltYet(const char* exportName, int32_t failureCode) noexcept;
}
