// Disconnecting one device: the teardown shared by the export sendDisconnect,
// the lost-connection handling, closeNative and a connect that closeNative
// overtook.
#pragma once

#include <cstdint>

#include "connection/device_registry.hpp"

namespace vnb {

// 1: the entry was torn down and erased (single failing steps are reported
// inside); -1: no entry. Only one call tears an entry down; another that
// meets the teardown under way waits until it has erased the entry and then
// answers -1, so that on return the address is no longer registered. One
// made on the thread that runs that teardown (from the log sink) cannot wait
// for it and answers VNB_BUSY at once.
int32_t disconnectDevice(BleAddress address);

// The same, but only for the entry that still holds `session`: a session of
// an earlier connection never tears down the current one (-1 then, nothing
// done).
int32_t disconnectSession(BleAddress address, const rt::Ref<rt::IGattSession>& session);

// Unhooks and closes what `entry` holds, as the teardown does, without
// touching the registry: for a connection that was never registered.
void closeConnection(BleAddress address, DeviceEntry& entry);

}  // namespace vnb
