// Service discovery: fills an entry with the device's services and their
// characteristics, in the order the runtime lists them.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "connection/device_registry.hpp"

namespace vnb {

// Appends one ServiceEntry per service found to entry.services and sets
// servicesDiscovered at the end. 1 when it ran to its end; -1 when a runtime
// call failed (reported through the guard) or the runtime answered a
// discovery with a status other than Success (logged); what was appended
// before a failure stays. `cacheMode` is passed on as the runtime's cache
// mode (0 cached, 1 uncached).
//
// `endedByTeardown`, when given, tells a failure that a disconnect caused:
// such a failure is not reported and gives kDiscoveryEndedByTeardown.
inline constexpr int32_t kDiscoveryEndedByTeardown = -2;
int32_t serviceDiscovery(DeviceEntry& entry, uint8_t cacheMode,
                         const std::function<bool(const std::exception_ptr&)>& endedByTeardown = {});

// Discovers into the stored entry of a connected device, provided it is still
// the same connection when discovery ends. 1 done, -1 discovery failed, -2
// not connected, -3 no session.
int32_t discoverIntoStoredEntry(BleAddress address, uint8_t cacheMode);

}  // namespace vnb
