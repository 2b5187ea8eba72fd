// Fault injection by operation name ("Class.Member").
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <vostrel_sim/control.hpp>

namespace sim {

// A fault that fired. A hang keeps the release generation of the moment it
// fired, so that a release issued before the hang reaches its wait still
// lets it go.
struct FiredFault : vsim::Fault {
    uint64_t hangTicket = 0;
};

// Consumes a matching fault, if one is armed, then records the call: once a
// call is in the record, its fault has fired.
std::optional<FiredFault> takeFault(std::string_view operation, std::string detail = {});

// For synchronous members (properties, Start, Close, ...): records the call and
// throws hresult_error when a fault is armed (any kind fails a synchronous call).
void enter(std::string_view operation, std::string detail = {});

// For members read on every advertisement or notification: like enter, but
// the call is not recorded (the ledger would grow without bound); armed
// faults still fire. Costs one relaxed load while no fault is armed.
void enterUnrecorded(std::string_view operation);

// Keeps `resume` until a releaseHangs() issued after the hang's fault fired,
// which calls it before it returns; calls it at once when such a release
// came already. No thread waits meanwhile, and once `resume` has been called
// nothing of it is kept.
void parkWhileHung(uint64_t hangTicket, std::function<void()> resume);

}  // namespace sim
