// The end of the process, and the DLL entry point that reports it.
#include "frame/process_exit.hpp"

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

#if defined(_WIN32)
// The DLL's entry point. The toolchain's start-up code calls it at a detach
// before it destroys the library's static objects. The detach's reserved
// argument is non-null when the process is terminating and null when the DLL
// is unloaded by FreeLibrary (or its loading failed). Declared with the
// system's types spelled out: the library includes no system header.
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long reason, void* reserved) {
    constexpr unsigned long kProcessDetach = 0;  // DLL_PROCESS_DETACH
    if (reason == kProcessDetach && reserved != nullptr) vnb::noteProcessTermination();
    return 1;
}
#endif
