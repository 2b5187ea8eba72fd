// The few Win32 services the library uses: the OS version test and the
// process's standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base.hpp"

namespace win32 {

inline constexpr uint32_t VER_MINORVERSION = 0x0000001;
inline constexpr uint32_t VER_MAJORVERSION = 0x0000002;
inline constexpr uint32_t VER_BUILDNUMBER = 0x0000004;
inline constexpr uint8_t VER_EQUAL = 1;
inline constexpr uint8_t VER_GREATER = 2;
inline constexpr uint8_t VER_GREATER_EQUAL = 3;
inline constexpr uint8_t VER_LESS = 4;
inline constexpr uint8_t VER_LESS_EQUAL = 5;

struct OSVERSIONINFOEXW {
    uint32_t dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    uint32_t dwMajorVersion = 0;
    uint32_t dwMinorVersion = 0;
    uint32_t dwBuildNumber = 0;
    uint32_t dwPlatformId = 0;
    char16_t szCSDVersion[128] = {};
    uint16_t wServicePackMajor = 0;
    uint16_t wServicePackMinor = 0;
    uint16_t wSuiteMask = 0;
    uint8_t wProductType = 0;
    uint8_t wReserved = 0;
};

// Adds the comparison `condition` for the field `typeMask` to `conditionMask`.
VRT_API uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition);
// True when the running system satisfies every condition for the fields in
// `typeMask`.
VRT_API bool VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, uint32_t typeMask, uint64_t conditionMask);

// Writes the bytes to the process's standard error stream in one operation;
// failures are ignored.
VRT_API void WriteStandardError(const char* bytes, size_t count);

}  // namespace win32
