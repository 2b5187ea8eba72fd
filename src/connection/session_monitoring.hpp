// Session monitoring: the two session handlers, their registration, and the
// answers of activateGATTSessionCallback and getMaxPduSize.
#pragma once

#include <cstdint>

#include <vostrel_rt/gatt.hpp>

#include "connection/device_registry.hpp"

namespace vnb {

// Registers onSessionStatusChanged / onPduSizeChanged for the session's events.
rt::event_token watchSessionStatus(rt::IGattSession& session);
rt::event_token watchPduSize(rt::IGattSession& session);

// The 32-bit library's way to the address of a session's device: the classic
// device class, asked once per session on the connecting thread, its answer
// kept by device id for the session's handlers. When the id has no classic
// device (the platform may answer none for an LE device's id), that is
// logged at level 1 and `connected`, the address the session was opened
// for, is kept instead, so that the session's changes are still reported.
void rememberSessionAddress(rt::IGattSession& session, BleAddress connected);

// Registers both handlers for a connected device's session
// (result::activateGATTSessionCallback); a caught failure is reported.
int32_t activate(BleAddress address) noexcept;
// The session's maximum PDU size, or a code of result::getMaxPduSize; a
// caught failure is reported.
int32_t maxPduSizeOf(BleAddress address) noexcept;

}  // namespace vnb
