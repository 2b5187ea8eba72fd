// The runtime surface's entry points, forwarded to the chosen backend.
#include <unistd.h>

#include "loaded_backend.hpp"

namespace {

// For entry points that cannot give a meaningful answer without a backend; the others test the
// pointer themselves. The reference stays usable because loadedBackend keeps one pointer for the
// whole process.
const rt::backend::Entries& backendOrThrow() {
    const auto* backend = vrt_dispatch::loadedBackend();
    if (!backend) throw rt::hresult_error(rt::hr::class_not_registered, u"No runtime backend could be loaded");
    return *backend;
}

}  // namespace

namespace rt {

Ref<IInspectable> RoGetActivationFactory(std::u16string_view className) {
    return backendOrThrow().activationFactory(className);
}

void CoIncrementMTAUsage() {
    // Without a backend this does nothing, and the failure shows at the first class activation,
    // which throws.
    if (const auto* backend = vrt_dispatch::loadedBackend()) backend->incrementMtaUsage();
}

}  // namespace rt

namespace win32 {

uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) {
    return backendOrThrow().setConditionMask(conditionMask, typeMask, condition);
}

bool VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, uint32_t typeMask, uint64_t conditionMask) {
    const auto* backend = vrt_dispatch::loadedBackend();
    // A missing backend reads as false, the same answer as a version that does not match.
    return backend && backend->verifyVersionInfo(versionInfo, typeMask, conditionMask);
}

// Diagnostics must reach the terminal even when no backend could be loaded.
void WriteStandardError(const char* bytes, size_t count) {
    if (const auto* backend = vrt_dispatch::loadedBackend()) {
        backend->writeStandardError(bytes, count);
        return;
    }
    // write may take fewer bytes than offered: if 60 of 100 go out, the next round offers the
    // remaining 40. An error or a zero count ends the loop, so it cannot spin.
    while (count > 0) {
        const ssize_t n = ::write(2, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

}  // namespace win32
