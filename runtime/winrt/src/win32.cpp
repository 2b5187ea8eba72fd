// The Win32 services of the surface, passed to the system.
// The surface's names first: the system headers define some of them as
// macros.
#include "vostrel_rt/win32.hpp"

#include <windows.h>

namespace win32 {

// Conditions accumulate through the return value: pass each result into the next call, then the
// final mask to VerifyVersionInfoW.
uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) {
    return ::VerSetConditionMask(conditionMask, typeMask, condition);
}

// Copies the fields into the system's own structure, so the two types need not share a layout. The
// service pack text is not copied and stays empty.
bool VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, uint32_t typeMask, uint64_t conditionMask) {
    if (!versionInfo) return false;
    ::OSVERSIONINFOEXW system{};
    // The system checks this size, so it is taken from its own structure and not from the caller.
    system.dwOSVersionInfoSize = sizeof system;
    system.dwMajorVersion = versionInfo->dwMajorVersion;
    system.dwMinorVersion = versionInfo->dwMinorVersion;
    system.dwBuildNumber = versionInfo->dwBuildNumber;
    system.dwPlatformId = versionInfo->dwPlatformId;
    system.wServicePackMajor = versionInfo->wServicePackMajor;
    system.wServicePackMinor = versionInfo->wServicePackMinor;
    system.wSuiteMask = versionInfo->wSuiteMask;
    system.wProductType = versionInfo->wProductType;
    // False means either an unmet condition or a failed call; the two are not told apart.
    return ::VerifyVersionInfoW(&system, typeMask, conditionMask) != FALSE;
}

void WriteStandardError(const char* bytes, size_t count) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    // A process without a standard error stream gets a null handle; the text is then dropped.
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    (void)::WriteFile(error, bytes, static_cast<DWORD>(count), &written, nullptr);
}

}  // namespace win32
