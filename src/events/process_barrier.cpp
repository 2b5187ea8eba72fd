// The process-wide barrier: Linux's membarrier, private and expedited (an
// interrupt to each core running a thread of the process; one that does not
// run passes a barrier when it is switched in). Elsewhere none is offered,
// and the queue keeps its fenced release.
#include "events/process_barrier.hpp"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vnb {
namespace {

bool callMembarrier([[maybe_unused]] int command) noexcept {
#if defined(__linux__) && defined(SYS_membarrier)
    return ::syscall(SYS_membarrier, command, 0, 0) == 0;
#else
    return false;
#endif
}

#if defined(__linux__) && defined(SYS_membarrier)
constexpr int kRegister = MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED;
constexpr int kBarrier = MEMBARRIER_CMD_PRIVATE_EXPEDITED;
#else
constexpr int kRegister = 0;
constexpr int kBarrier = 0;
#endif

}  // namespace

bool processBarrierAvailable() noexcept {
    static const bool registered = callMembarrier(kRegister);
    return registered;
}

bool processBarrier() noexcept { return processBarrierAvailable() && callMembarrier(kBarrier); }

}  // namespace vnb
