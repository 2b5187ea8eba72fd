// The version the host reads; the library gives the number no structure.
#include <cstdint>

#include "VostrelNativeBLE.h"

namespace {
constexpr int32_t kLibraryVersion = 0x02000000;
}

extern "C" VNB_API int32_t VNB_CALL getLibraryVersion(void) { return kLibraryVersion; }
