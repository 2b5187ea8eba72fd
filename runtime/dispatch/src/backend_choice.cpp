/*
 * Maps the setting to a backend by exact, case-sensitive match; "SIM" yields an empty choice,
 * which the loader reports.
 */
#include "backend_choice.hpp"

namespace vrt_dispatch {

BackendChoice chooseBackend(const char* environmentValue) {
    const std::string_view value = environmentValue ? environmentValue : "";
    if (value.empty() || value == "bluez") return {"bluez", "libVostrelRuntimeBluez.so"};
    if (value == "sim") return {"sim", "libVostrelRuntimeSim.so"};
    return {};
}

}  // namespace vrt_dispatch
