// Allocation failure on demand inside the loaded library. The host test
// program replaces the global operator new; the library's own allocations
// reach it through the dynamic linker like any other. Which code asked is
// read off the call stack, so that the runtime's allocations, the test's,
// and those the standard library makes for either are never the ones failed.
#pragma once

#include <cstddef>

namespace host {

// Whose allocations count: the thread that armed the failure (an export
// called on it), or every thread (the runtime's, which run the handlers).
enum class AllocatingThreads { Calling, Any };

// While alive, the next `count` allocations made by the library's code throw
// std::bad_alloc.
class FailLibraryAllocations {
public:
    explicit FailLibraryAllocations(int count, AllocatingThreads threads = AllocatingThreads::Calling);
    ~FailLibraryAllocations();
    FailLibraryAllocations(const FailLibraryAllocations&) = delete;
    FailLibraryAllocations& operator=(const FailLibraryAllocations&) = delete;

    int seen() const;    // library allocations met so far
    int failed() const;  // of them made to fail
};

}  // namespace host
