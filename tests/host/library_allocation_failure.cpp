#include "library_allocation_failure.hpp"

#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#include <vostrel_sim/control.h>

#include "support/host_library.hpp"

namespace host {
namespace {

struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    bool contains(uintptr_t address) const { return address >= begin && address < end; }
};

struct Owners {
    CodeRange library;
    CodeRange runtime;
    CodeRange program;
};

Owners owners;
std::atomic<bool> armed{false};
std::atomic<bool> anyThread{false};
std::atomic<std::thread::id> armingThread;
std::atomic<int> toFail{0};
std::atomic<int> seenSoFar{0};
std::atomic<int> failedSoFar{0};
thread_local bool unwinding = false;

// The executable segments of the loaded object that holds `address`.
CodeRange codeOf(const void* address) {
    struct Search {
        uintptr_t address;
        CodeRange found;
    } search{reinterpret_cast<uintptr_t>(address), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            CodeRange range{UINTPTR_MAX, 0};
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
                const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                if (begin < range.begin) range.begin = begin;
                if (begin + segment.p_memsz > range.end) range.end = begin + segment.p_memsz;
            }
            if (!range.contains(s.address)) return 0;
            s.found = range;
            return 1;
        },
        &search);
    return search.found;
}

// This function, allocationShouldFail and operator new are the first frames;
// kept out of line, so that the caller of operator new is always the fourth.
constexpr int kHookFrames = 3;

// The first frame in code of our own (the library, the runtime, the test
// program) decides; frames of the standard libraries are passed over, since
// they allocate on behalf of whoever called them.
[[gnu::noinline]] bool libraryIsAllocating() {
    void* frames[64];
    const int depth = backtrace(frames, 64);
    int at = 0;
    // A sanitizer's own backtrace may stand first.
    while (at < depth && !owners.program.contains(reinterpret_cast<uintptr_t>(frames[at]))) ++at;
    for (at += kHookFrames; at < depth; ++at) {
        const auto address = reinterpret_cast<uintptr_t>(frames[at]);
        if (owners.library.contains(address)) return true;
        if (owners.runtime.contains(address) || owners.program.contains(address)) return false;
    }
    return false;
}

// Decrements `counter` if it is above zero; true when it did.
bool takeOne(std::atomic<int>& counter) {
    int left = counter.load();
    while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

}  // namespace

[[gnu::noinline]] bool allocationShouldFail() {
    if (!armed.load(std::memory_order_acquire) || unwinding) return false;  // owners are set before arming
    if (!anyThread.load() && armingThread.load() != std::this_thread::get_id()) return false;
    unwinding = true;  // the unwinder may allocate
    const bool library = libraryIsAllocating();
    unwinding = false;
    if (!library) return false;
    seenSoFar.fetch_add(1);
    if (!takeOne(toFail)) return false;
    failedSoFar.fetch_add(1);
    return true;
}

FailLibraryAllocations::FailLibraryAllocations(int count, AllocatingThreads threads) {
    if (owners.library.end == 0) {
        owners.library = codeOf(findExport("getLibraryVersion"));
        owners.runtime = codeOf(reinterpret_cast<const void*>(&vsim_last_error));
        owners.program = codeOf(reinterpret_cast<const void*>(&allocationShouldFail));
        void* warmUp[1];
        backtrace(warmUp, 1);  // loads the unwinder now, not inside an allocation
    }
    seenSoFar = 0;
    failedSoFar = 0;
    toFail = count;
    anyThread = threads == AllocatingThreads::Any;
    armingThread = std::this_thread::get_id();
    armed = true;
}

FailLibraryAllocations::~FailLibraryAllocations() {
    armed = false;
    toFail = 0;
}

int FailLibraryAllocations::seen() const { return seenSoFar.load(); }
int FailLibraryAllocations::failed() const { return failedSoFar.load(); }

}  // namespace host

namespace {
[[gnu::always_inline]] inline void* allocate(size_t size) {
    if (host::allocationShouldFail()) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
// Replaced as well, so that every plain allocation and its release meet the
// same allocator (a sanitizer tells its own apart from malloc's).
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
