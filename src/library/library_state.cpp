// The library's one state, in its static storage, and the parts of it that
// each subsystem reaches.
#include "library/library_state.hpp"

#include <new>

#include "library/process_exit.hpp"

namespace vnb {
namespace {

// The state built in place when the library is loaded and destroyed when it
// is unloaded, but left as it is when the process terminates
// (library/process_exit.hpp): what it holds is then not released.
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

LibraryState& state() noexcept { return storage.state(); }

}  // namespace

LibraryState& libraryState() noexcept { return state(); }

// Each part as its subsystem asks for it (declared beside the part's type).
MessageQueue<QueuedAdvertisement>& advertisementQueue() { return state().queues.advertisements.queue(); }
MessageQueue<QueuedMessage>& eventQueue() { return state().queues.events.queue(); }
MessageQueue<QueuedMessage>& errorEventQueue() { return state().queues.errorEvents.queue(); }
DeviceRegistry& libraryDevices() noexcept { return state().devices; }
DeviceIdIndex& libraryDeviceIds() noexcept { return state().deviceIds; }
ConnectEpoch& libraryConnectEpoch() noexcept { return state().connectEpoch; }
CharacteristicWriteLocks& libraryWriteLocks() noexcept { return state().writeLocks; }
ScanningState& libraryScanning() noexcept { return state().scanning; }

}  // namespace vnb
