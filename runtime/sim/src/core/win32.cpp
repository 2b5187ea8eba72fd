// The Win32 services, answered from the world.
#include <vostrel_rt/win32.hpp>
#include <vostrel_sim/control.hpp>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/faults.hpp"
#include "core/record.hpp"

namespace win32 {

uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) {
    // Three bits per field, in the order of the field bits.
    for (uint32_t bit = 0; bit < 8; ++bit) {
        if (typeMask & (1u << bit)) {
            // Clears the field's old condition first, since OR alone would mix the two. Bit 1 with
            // condition 3 clears bits 3 to 5, then sets them to 3, adding 24 to the mask. The & 7
            // keeps a large condition out of the next field.
            conditionMask &= ~(uint64_t{7} << (bit * 3));
            conditionMask |= uint64_t{condition & 7u} << (bit * 3);
        }
    }
    return conditionMask;
}

namespace {
bool compare(uint32_t actual, uint32_t wanted, uint32_t condition) {
    switch (condition) {
        case VER_EQUAL: return actual == wanted;
        case VER_GREATER: return actual > wanted;
        case VER_GREATER_EQUAL: return actual >= wanted;
        case VER_LESS: return actual < wanted;
        case VER_LESS_EQUAL: return actual <= wanted;
        default: return false;
    }
}
}  // namespace

bool VerifyVersionInfoW(OSVERSIONINFOEXW* info, uint32_t typeMask, uint64_t conditionMask) {
    sim::recordCall("VerifyVersionInfoW");
    // The call is already recorded by now, so a request refused here still counts.
    if (!info || typeMask == 0) return false;
    // The simulated system is Windows 10.0 with the world's build number.
    const uint32_t actualMajor = 10, actualMinor = 0, actualBuild = vsim::osBuild();
    // Reads back the three bits VerSetConditionMask stored: field 0 is the minor version, 1 the
    // major, 2 the build.
    auto cond = [&](uint32_t bit) { return uint32_t((conditionMask >> (bit * 3)) & 7u); };
    // Major and minor compare as one version, the way the platform does.
    if (typeMask & VER_MAJORVERSION) {
        uint32_t c = cond(1);
        // A differing major version settles the answer by itself: asked for at least 6.3, the
        // comparison is 10 >= 6 and the minor 3 plays no part.
        if (actualMajor != info->dwMajorVersion) return compare(actualMajor, info->dwMajorVersion, c);
        if (typeMask & VER_MINORVERSION) {
            uint32_t cm = cond(0);
            if (actualMinor != info->dwMinorVersion) return compare(actualMinor, info->dwMinorVersion, cm);
        }
    } else if ((typeMask & VER_MINORVERSION) && !compare(actualMinor, info->dwMinorVersion, cond(0))) {
        return false;
    }
    // The build number is compared on its own, with its own condition, once the version checks
    // above have not returned.
    if ((typeMask & VER_BUILDNUMBER) && !compare(actualBuild, info->dwBuildNumber, cond(2))) return false;
    return true;
}

void WriteStandardError(const char* bytes, size_t count) {
#if defined(_WIN32)
    (void)_write(2, bytes, static_cast<unsigned>(count));
#else
    // write may take only part of the bytes, so the loop goes on from where it stopped. An error
    // or a zero result drops the rest instead of looping forever.
    while (count > 0) {
        ssize_t n = ::write(2, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
#endif
}

}  // namespace win32
