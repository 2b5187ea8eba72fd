// The library's state: everything that lives from load to unload, in one
// object with one lifetime.
#pragma once

#include "advertising/advertisement_watcher.hpp"
#include "characteristics/characteristic_write_lock.hpp"
#include "connection/connect_epoch.hpp"
#include "connection/registry_storage.hpp"
#include "events/queues.hpp"

namespace vnb {

// The members are built in the order they are declared, when the library is
// loaded and before any other static object of the library, and destroyed in
// the reverse order when it is unloaded or the process exits (save a
// terminating Windows process, below). Building them
// makes no runtime call and logs nothing; destroying them releases what they
// still hold (references to runtime objects, queued bytes) and closes or
// stops nothing: disconnecting and stopping the scan are the host's calls.
//
// Threads still calling in while the state is destroyed (process exit, or an
// unload) meet this rule:
// - The queues are built first, so they go last, after everything that could
//   still push through the library's own objects (the watcher's handlers,
//   the sessions of registered devices). Destroying them closes them and
//   leaves them in place: a runtime thread waiting in push when the process
//   exits, or pushing after that, finds its queue in the library's static
//   storage; its element is not stored (or stays in that storage), and what
//   was queued is freed.
// - Everything else is destroyed. A thread that reaches it afterwards is not
//   served: before the process exits or the library is unloaded, the host
//   has returned from its exports, and the runtime has ended the
//   notifications that reach the registry and the device-id index (the
//   session handlers); exit handling that a runtime registers when it is
//   first used comes after this state was built, so it runs before the
//   state is destroyed. Handlers that only log and push (advertisement
//   received, watcher stopped, value changed, and the guard) touch nothing
//   but the log sink and the queues, so they stay safe to the end.
// - The installed log sink is not a member: it is one constant-initialised
//   atomic with nothing to destroy (frame/log.cpp), so a line logged at any
//   time, during this destruction included, reaches a sink.
//
// When the process terminates (on Windows, the detach that says so), the
// state is not destroyed at all: the system has ended every other thread,
// and the platform's DLLs that the references lead to may be detached
// already (library/process_exit.hpp).
//
// closeNative changes none of this: it disconnects the registered devices
// and leaves the state as it is (library/shutdown.cpp).
//
// A test may build a state of its own: it starts empty and, destroyed,
// releases whatever its members hold. The library itself uses only the one
// that libraryState() gives.
struct LibraryState {
    LibraryState() = default;
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    LibraryQueues queues;
    DeviceRegistry devices;
    DeviceIdIndex deviceIds;
    ConnectEpoch connectEpoch;
    CharacteristicWriteLocks writeLocks;
    ScanningState scanning;
};

// The library's one state.
LibraryState& libraryState() noexcept;

}  // namespace vnb
