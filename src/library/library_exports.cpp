// The library's own export: shutdown; and, on Windows, the DLL's entry
// point, which the system calls (not exported).
#include "VostrelNativeBLE.h"
#include "library/process_exit.hpp"
#include "library/shutdown.hpp"

extern "C" {

VNB_API void VNB_CALL closeNative(void) { vnb::closeAllDevices(); }

#if defined(_WIN32)
// The toolchain's start-up code calls it at a detach before it destroys the
// library's static objects. The detach's reserved argument is non-null when
// the process is terminating, null when the DLL is unloaded by FreeLibrary
// (or its loading failed). Declared with the system's types spelled out: the
// library includes no system header.
int __stdcall DllMain(void* /*module*/, unsigned long reason, void* reserved) {
    constexpr unsigned long kProcessDetach = 0;  // DLL_PROCESS_DETACH
    if (reason == kProcessDetach && reserved != nullptr) vnb::noteProcessTermination();
    return 1;
}
#endif

}  // extern "C"
