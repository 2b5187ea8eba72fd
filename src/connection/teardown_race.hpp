// Telling a failure that a teardown caused from a real one. A call that took
// its snapshot before the device was disconnected goes on with objects the
// teardown has closed; the runtime then fails with its closed-object or
// device-not-connected error. That is the device no longer being connected,
// not a fault: the call answers its not-connected code and reports nothing.
// And the other side of the race: a call that meets a teardown under way
// waits for it to finish.
#pragma once

#include <exception>
#include <latch>
#include <memory>

#include "connection/device_registry.hpp"

namespace vnb {

// The runtime's closed-object or device-not-connected failure.
bool isDisconnectedFailure(const std::exception_ptr& failure) noexcept;

// Whether `failure` is such a failure and the entry `snapshot` was taken from
// is gone, replaced or being torn down.
bool failedByTeardown(const std::exception_ptr& failure, BleAddress address, const DeviceEntry& snapshot) noexcept;

// Waits for the teardown of the address that another call has under way
// (the latch of its claim), with a line (level 3) under `tag`.
void waitForTeardownUnderWay(const std::shared_ptr<std::latch>& underWay, BleAddress address, const char* tag);

// Returns once no teardown of the address is under way (at once when none is).
// `tag` names the caller in the line logged when it has to wait.
void waitForTeardown(BleAddress address, const char* tag);

// The one line such a call logs (level 3) under its export's tag.
void logDisconnectedDuringCall(const char* tag, BleAddress address) noexcept;

// Runs `body`; a failure that a teardown caused logs that line and gives
// `notConnected`, any other failure propagates.
template <class Body>
int32_t notConnectedWhenTornDown(BleAddress address, const DeviceEntry& snapshot, int32_t notConnected, const char* tag,
                                 Body&& body) {
    try {
        return body();
    } catch (...) {
        if (!failedByTeardown(std::current_exception(), address, snapshot)) throw;
        logDisconnectedDuringCall(tag, address);
        return notConnected;
    }
}

}  // namespace vnb
