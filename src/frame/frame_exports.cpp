// The frame's exports: the log sink and the version.
#include "VostrelNativeBLE.h"
#include "frame/log.hpp"
#include "frame/result_codes.hpp"

extern "C" {

VNB_API void VNB_CALL setLogCallback(LogCallback callback) { vnb::setLogSink(callback); }

VNB_API int32_t VNB_CALL getLibraryVersion(void) { return vnb::result::getLibraryVersion::kVersion; }

}  // extern "C"
