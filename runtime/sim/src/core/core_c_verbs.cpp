// The C verbs of the core: the world, faults and the operations they name,
// and what the runtime recorded.
#include <stdexcept>

#include <vostrel_sim/control.h>
#include <vostrel_sim/control.hpp>

#include "core/c_api.hpp"
#include "core/operation_names.hpp"

using sim::cApiGuard;

extern "C" {

// A null pointer is passed on as an empty string, so empty text and null take the same path
// through loadWorldJson.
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

// With skip 2 and times 1, the first two matching calls pass, the third is hit and later ones pass
// again. A negative times never runs out.
int vsim_inject_fault(const char* operation, int kind, int32_t hresult, int skip, int times) {
    return cApiGuard([&] {
        if (!operation || !vsim::isFaultKind(kind)) throw std::invalid_argument("fault: bad operation or kind");
        // The cast comes after isFaultKind has accepted the number. injectFault then checks the
        // name itself and throws for one that is not in the operation table.
        vsim::injectFault(operation, {static_cast<vsim::FaultKind>(kind), hresult, skip, times});
    });
}
int64_t vsim_operation_count(void) { return static_cast<int64_t>(sim::operationNames().size()); }
// Valid indexes run from 0 to the count less one, in sorted order; others give null. The pointer
// refers to a string literal, so it is null-terminated, stays valid and must not be freed.
const char* vsim_operation_name(int64_t index) {
    const auto& names = sim::operationNames();
    if (index < 0 || static_cast<uint64_t>(index) >= names.size()) return nullptr;
    return names[static_cast<size_t>(index)].data();
}
int vsim_clear_faults(void) {
    return cApiGuard([] { vsim::clearFaults(); });
}
// Parked operations resume on the calling thread, before this returns.
int vsim_release_hangs(void) {
    return cApiGuard([] { vsim::releaseHangs(); });
}
int vsim_quiesce(void) {
    return cApiGuard([] { vsim::quiesce(); });
}

int64_t vsim_pool_workers(void) { return vsim::poolInfo().workers; }

int64_t vsim_live_objects(void) { return vsim::liveObjects(); }
int64_t vsim_live_registrations(void) { return vsim::liveRegistrations(); }
int64_t vsim_call_count(const char* operation) { return operation ? vsim::callCount(operation) : 0; }

}  // extern "C"
