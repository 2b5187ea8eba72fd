/*
 * The kinds of fault the simulated runtime can arm on an operation, once, as
 * X(C name, C++ name, value, what it does): the C API's VSIM_FAULT_* values,
 * vsim::FaultKind and the check of vsim_inject_fault's kind are expanded from
 * this list. A new kind is a row here and its case where an operation meets
 * the fault (src/core/async_operation.hpp; the compiler names a kind without
 * one).
 */
#ifndef VOSTREL_SIM_FAULT_KINDS_H
#define VOSTREL_SIM_FAULT_KINDS_H

/* clang-format off */
#define VSIM_FAULT_KINDS(X)                                                                                    \
    X(FAIL, Fail, 0, "the call throws, or the operation completes with an error")                             \
    X(CANCEL, Cancel, 1, "the operation completes as cancelled")                                               \
    X(HANG, Hang, 2, "the operation does not complete until the hangs are released")
/* clang-format on */

#define VSIM_FAULT_KIND_CONSTANT(c_name, name, value, meaning) VSIM_FAULT_##c_name = value,
enum { VSIM_FAULT_KINDS(VSIM_FAULT_KIND_CONSTANT) };
#undef VSIM_FAULT_KIND_CONSTANT

#endif
