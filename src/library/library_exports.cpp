// The library's own export: shutdown.
#include "VostrelNativeBLE.h"
#include "library/shutdown.hpp"

extern "C" {

VNB_API void VNB_CALL closeNative(void) { vnb::closeAllDevices(); }

}  // extern "C"
