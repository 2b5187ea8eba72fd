// The library's one state, in its static storage.
#include "frame/library_state.hpp"

#include <new>

#include "frame/process_exit.hpp"

namespace vnb {
namespace {

// The state built in place when the library is loaded and destroyed when it
// is unloaded, but left as it is when the process terminates
// (frame/process_exit.hpp): what it holds is then not released.
class StateStorage {
public:
    StateStorage() { new (bytes_) LibraryState; }
    StateStorage(const StateStorage&) = delete;
    StateStorage& operator=(const StateStorage&) = delete;
    ~StateStorage() {
        if (!processIsTerminating()) state().~LibraryState();
    }
    LibraryState& state() noexcept { return *std::launder(reinterpret_cast<LibraryState*>(bytes_)); }

private:
    alignas(LibraryState) unsigned char bytes_[sizeof(LibraryState)];
};

// Before the library's other static objects, so destroyed after them; the
// queues inside stay in this storage to the very end (library_state.hpp).
StateStorage storage __attribute__((init_priority(101)));

}  // namespace

LibraryState& libraryState() noexcept { return storage.state(); }

}  // namespace vnb
