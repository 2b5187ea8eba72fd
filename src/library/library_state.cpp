// The library's one state, in its static storage, and the parts of it that
// each subsystem reaches.
#include "library/library_state.hpp"

namespace vnb {
namespace {

// Before the library's other static objects, so destroyed after them; the
// queues inside stay in this storage to the very end (library_state.hpp).
LibraryState state __attribute__((init_priority(101)));

}  // namespace

LibraryState& libraryState() noexcept { return state; }

// Each part as its subsystem asks for it (declared beside the part's type).
MessageQueue<QueuedAdvertisement>& advertisementQueue() { return state.queues.advertisements.queue(); }
MessageQueue<QueuedMessage>& eventQueue() { return state.queues.events.queue(); }
MessageQueue<QueuedMessage>& errorEventQueue() { return state.queues.errorEvents.queue(); }
DeviceRegistry& libraryDevices() noexcept { return state.devices; }
DeviceIdIndex& libraryDeviceIds() noexcept { return state.deviceIds; }
ConnectEpoch& libraryConnectEpoch() noexcept { return state.connectEpoch; }
CharacteristicWriteLocks& libraryWriteLocks() noexcept { return state.writeLocks; }
ScanningState& libraryScanning() noexcept { return state.scanning; }

}  // namespace vnb
