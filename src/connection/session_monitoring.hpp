// The two session handlers and their registration.
#pragma once

#include <vostrel_rt/gatt.hpp>

namespace vnb {

// Registers onSessionStatusChanged / onPduSizeChanged for the session's events.
rt::event_token watchSessionStatus(rt::IGattSession& session);
rt::event_token watchPduSize(rt::IGattSession& session);

}  // namespace vnb
