// The C control API's common part; each area adds its verbs in its own file.
#include <exception>
#include <string>

#include <vostrel_sim/control.h>
#include <vostrel_sim/control.hpp>

#include "c_api.hpp"

namespace sim {

namespace {
thread_local std::string lastError;
}

int cApiGuard(const std::function<void()>& body) {
    try {
        body();
        lastError.clear();
        return 0;
    } catch (const std::exception& e) {
        lastError = e.what();
    } catch (const rt::hresult_error& e) {
        lastError = "runtime failure " + std::to_string(e.code());
    } catch (...) {
        lastError = "unknown failure";
    }
    return -1;
}

}  // namespace sim

using sim::cApiGuard;

extern "C" {

const char* vsim_last_error(void) { return sim::lastError.c_str(); }

int vsim_load_world_json(const char* json) {
    return cApiGuard([&] { vsim::loadWorldJson(json ? json : ""); });
}
int vsim_load_world_file(const char* path) {
    return cApiGuard([&] { vsim::loadWorldFile(path ? path : ""); });
}
int vsim_reset_world(void) {
    return cApiGuard([] { vsim::resetWorld(); });
}
int vsim_set_os_build(uint32_t build) {
    return cApiGuard([&] { vsim::setOsBuild(build); });
}

int vsim_inject_fault(const char* operation, int kind, int32_t hresult, int skip, int times) {
    return cApiGuard([&] {
        if (!operation || kind < 0 || kind > 2) throw std::invalid_argument("fault: bad operation or kind");
        vsim::injectFault(operation, {static_cast<vsim::FaultKind>(kind), hresult, skip, times});
    });
}
int vsim_clear_faults(void) {
    return cApiGuard([] { vsim::clearFaults(); });
}
int vsim_release_hangs(void) {
    return cApiGuard([] { vsim::releaseHangs(); });
}
int vsim_quiesce(void) {
    return cApiGuard([] { vsim::quiesce(); });
}

int64_t vsim_live_objects(void) { return vsim::liveObjects(); }
int64_t vsim_live_registrations(void) { return vsim::liveRegistrations(); }
int64_t vsim_call_count(const char* operation) { return operation ? vsim::callCount(operation) : 0; }

}  // extern "C"
