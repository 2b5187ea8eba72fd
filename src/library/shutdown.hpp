// Shutdown: what closeNative does before the host unloads the library.
#pragma once

namespace vnb {

// Disconnects every registered device that has one, as sendDisconnect does
// (one device's failure never stops the walk), stops the scan, and waits, for
// a bounded time, until no notification handler runs inside the library.
// Queued events stay, but for the oldest ones dropped to let a handler that
// waits on a full queue go. Handlers come in again once an export registers
// one.
void closeAllDevices() noexcept;

}  // namespace vnb
