/*
 * Logs the export's name and returns the caller's failure code unchanged, even when formatting
 * throws.
 */
#include "frame/not_built_yet.hpp"

#include "frame/log.hpp"

namespace vnb {

int32_t notBuiltYet(const char* exportName, int32_t failureCode) noexcept {
    try {
        const std::string tag = fmt::format("NATIVE:{}", exportName);
        logf(0, tag.c_str(), "{} is not built yet", exportName);
    } catch (...) {
        // Building the tag or line may throw std::bad_alloc; these fixed texts need no allocation.
        logMessage(0, "NATIVE:notBuiltYet", "an export that is not built yet was called");
    }
    return failureCode;
}

}  // namespace vnb
