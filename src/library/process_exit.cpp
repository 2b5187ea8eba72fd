// The end of the process, as the DLL entry point reports it
// (library/library_exports.cpp).
#include "library/process_exit.hpp"

#include <atomic>

namespace vnb {
namespace {

// Relaxed: set and read on the one thread the system detaches DLLs on, once
// every other thread has ended.
std::atomic<bool> terminating{false};

}  // namespace

bool processIsTerminating() noexcept { return terminating.load(std::memory_order_relaxed); }

void noteProcessTermination() noexcept { terminating.store(true, std::memory_order_relaxed); }

}  // namespace vnb
