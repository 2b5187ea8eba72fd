// The frame's exports: the log sink, the version, and shutdown.
#include "VostrelNativeBLE.h"
#include "frame/log.hpp"
#include "frame/result_codes.hpp"
#include "frame/shutdown.hpp"

extern "C" {

VNB_API void VNB_CALL setLogCallback(LogCallback callback) { vnb::setLogSink(callback); }

VNB_API int32_t VNB_CALL getLibraryVersion(void) { return vnb::result::getLibraryVersion::kVersion; }

VNB_API void VNB_CALL closeNative(void) { vnb::closeAllDevices(); }

}  // extern "C"
