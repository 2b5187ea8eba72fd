// Shutdown: what closeNative does before the host unloads the library.
#pragma once

namespace vnb {

// Disconnects every registered device that has one, as sendDisconnect does;
// one device's failure never stops the walk. Nothing else changes.
void closeAllDevices() noexcept;

}  // namespace vnb
