#include "frame_allocation_failure.hpp"

#include <cstdlib>
#include <new>

namespace testalloc {
namespace {
thread_local size_t failFrom = 0;  // 0: nothing fails
}

FailAllocations::FailAllocations(size_t minimumSize) : previous_(failFrom) { failFrom = minimumSize; }
FailAllocations::~FailAllocations() { failFrom = previous_; }

}  // namespace testalloc

void* operator new(size_t size) {
    if (testalloc::failFrom != 0 && size >= testalloc::failFrom) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
// Arrays too (a message's bytes): under AddressSanitizer the array forms are
// the sanitizer's own and would not reach the replacement above.
void* operator new[](size_t size) { return ::operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
