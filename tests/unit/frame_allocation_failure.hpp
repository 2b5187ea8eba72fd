// Makes allocations on the calling thread fail, to reach the library's
// out-of-memory paths. Replaces the global operator new of the unit tests.
#pragma once

#include <cstddef>

namespace testalloc {

// While alive, every allocation of at least `minimumSize` bytes on this thread
// throws std::bad_alloc.
class FailAllocations {
public:
    explicit FailAllocations(size_t minimumSize);
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;

private:
    size_t previous_;
};

}  // namespace testalloc
