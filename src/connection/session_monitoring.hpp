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
// kept by device id for the session's handlers. Nothing is kept when the id
// has no classic device: the handlers then end quietly.
void rememberSessionAddress(rt::IGattSession& session);

// Registers both handlers for a connected device's session: 1, or -1 not
// connected; -100 a failure was caught and reported.
int32_t activate(BleAddress address) noexcept;
// The session's maximum PDU size, or -1 not connected; -100 a failure was
// caught and reported.
int32_t maxPduSizeOf(BleAddress address) noexcept;

}  // namespace vnb
