// The preferred-connection-parameter sets and the request a device returns.
#pragma once

#include <string>

#include <vostrel_rt/bluetooth.hpp>

namespace sim {

// "ThroughputOptimized", "Balanced", "PowerOptimized"; "none" for null.
std::string preferredParametersName(const rt::Ref<rt::IBluetoothLEPreferredConnectionParameters>& parameters);

rt::Ref<rt::IBluetoothLEPreferredConnectionParametersRequest> makePreferredParametersRequest(
    rt::BluetoothLEPreferredConnectionParametersRequestStatus status);

}  // namespace sim
