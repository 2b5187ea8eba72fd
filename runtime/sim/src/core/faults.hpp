// Fault injection by operation name ("Class.Member").
#pragma once

#include <optional>
#include <string_view>

#include <vostrel_sim/control.hpp>

namespace sim {

// Records the call and consumes a matching fault, if one is armed.
std::optional<vsim::Fault> takeFault(std::string_view operation, std::string detail = {});

// For synchronous members (properties, Start, Close, ...): records the call and
// throws hresult_error when a fault is armed (any kind fails a synchronous call).
void enter(std::string_view operation, std::string detail = {});

// For members read on every advertisement or notification: like enter, but
// the call is not recorded (the ledger would grow without bound); armed
// faults still fire. Costs one relaxed load while no fault is armed.
void enterUnrecorded(std::string_view operation);

// Hung operations wait on this; releaseHangs() lets them go.
void waitWhileHung(std::string_view operation);

}  // namespace sim
