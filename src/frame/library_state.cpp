// The library's one state, in its static storage.
#include "frame/library_state.hpp"

namespace vnb {
namespace {

// Before the library's other static objects, so destroyed after them; the
// queues inside stay in this storage to the very end (library_state.hpp).
LibraryState state __attribute__((init_priority(101)));

}  // namespace

LibraryState& libraryState() noexcept { return state; }

}  // namespace vnb
