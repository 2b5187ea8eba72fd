// Disconnecting one device: the teardown shared by the export sendDisconnect,
// the lost-connection handling and closeNative.
#pragma once

#include <cstdint>

#include "connection/device_registry.hpp"

namespace vnb {

// 1: the entry was torn down and erased (single failing steps are reported
// inside); -1: no entry, or another thread is already disconnecting the
// address (only one call tears an entry down; nothing is closed twice).
int32_t disconnectDevice(BleAddress address);

}  // namespace vnb
