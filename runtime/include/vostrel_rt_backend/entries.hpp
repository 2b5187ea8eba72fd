// What a runtime backend hands to the dispatcher: its entry points, reached
// through one C name so that a backend loaded at run time needs no other
// visible symbol.
#pragma once

#include <vostrel_rt/activation.hpp>
#include <vostrel_rt/win32.hpp>

namespace rt::backend {

struct Entries {
    Ref<IInspectable> (*activationFactory)(std::u16string_view className);
    void (*incrementMtaUsage)();
    uint64_t (*setConditionMask)(uint64_t conditionMask, uint32_t typeMask, uint8_t condition);
    bool (*verifyVersionInfo)(win32::OSVERSIONINFOEXW* versionInfo, uint32_t typeMask, uint64_t conditionMask);
    void (*writeStandardError)(const char* bytes, size_t count);
};

}  // namespace rt::backend

// The name every backend exports and the dispatcher looks up.
inline constexpr const char* kVostrelRuntimeBackendSymbol = "vostrel_runtime_backend";

extern "C" VRT_API const rt::backend::Entries* vostrel_runtime_backend();
