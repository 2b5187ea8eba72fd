// The frame's exports: the log sink, the version, and shutdown.
#include "VostrelNativeBLE.h"
#include "frame/log.hpp"
#include "frame/shutdown.hpp"

namespace {
// The version the host reads; the library gives the number no structure.
constexpr int32_t kLibraryVersion = 0x02000000;
}  // namespace

extern "C" {

VNB_API void VNB_CALL setLogCallback(LogCallback callback) { vnb::setLogSink(callback); }

VNB_API int32_t VNB_CALL getLibraryVersion(void) { return kLibraryVersion; }

VNB_API void VNB_CALL closeNative(void) { vnb::closeAllDevices(); }

}  // extern "C"
