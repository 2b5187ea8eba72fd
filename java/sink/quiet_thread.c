/* The calling thread's quiet flag. On Windows a TLS slot of the system's own: the compiler's
 * thread-local storage there would make the DLL need the toolchain's thread library beside it. */
#include "quiet_thread.h"

#if defined(_WIN32)
#include <windows.h>

static DWORD slot = TLS_OUT_OF_INDEXES;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) slot = TlsAlloc();
    if (reason == DLL_PROCESS_DETACH && slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    return TRUE;
}

int quietThread(void) {
    if (slot == TLS_OUT_OF_INDEXES) return 0;
    /* TlsGetValue clears the thread's last error, which the logging library may still read. */
    DWORD lastError = GetLastError();
    int on = TlsGetValue(slot) != NULL;
    SetLastError(lastError);
    return on;
}

void setQuietThread(int32_t on) {
    if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, on ? (LPVOID)1 : NULL);
}
#else
static _Thread_local int32_t quiet;

int quietThread(void) { return quiet; }

void setQuietThread(int32_t on) { quiet = on; }
#endif
