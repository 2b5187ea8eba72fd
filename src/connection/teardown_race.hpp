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
// (the latch of its claim), with a line (level 3) under `tag`: true then.
// False, at once and with a line (level 1), when the teardown runs on this
// thread (a call from the log sink inside it): the caller answers VNB_BUSY.
bool waitForTeardownUnderWay(const std::shared_ptr<std::latch>& underWay, BleAddress address, const char* tag);

// Returns once no teardown of the address is under way (at once when none
// is): true then; false as above. `tag` names the caller in the lines.
bool waitForTeardown(BleAddress address, const char* tag);

// Marks the teardown whose claim holds `latch` as this thread's for the
// scope's life, so that a call from the log sink inside it does not wait for
// it. Teardowns nest (a sink may disconnect another device).
class OwnTeardown {
public:
    explicit OwnTeardown(const std::latch* latch) noexcept;
    ~OwnTeardown();
    OwnTeardown(const OwnTeardown&) = delete;
    OwnTeardown& operator=(const OwnTeardown&) = delete;

    static bool runsOnThisThread(const std::latch* latch) noexcept;

private:
    const std::latch* latch_;
    const OwnTeardown* outer_;
};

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
