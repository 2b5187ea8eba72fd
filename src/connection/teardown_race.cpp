#include "connection/teardown_race.hpp"

#include <vostrel_rt/base.hpp>

#include "frame/log.hpp"

namespace vnb {

bool isDisconnectedFailure(const std::exception_ptr& failure) noexcept {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const rt::hresult_error& error) {
        return error.code() == rt::hr::closed || error.code() == rt::hr::device_not_connected;
    } catch (...) {
        return false;
    }
}

bool failedByTeardown(const std::exception_ptr& failure, BleAddress address, const DeviceEntry& snapshot) noexcept {
    if (!isDisconnectedFailure(failure)) return false;
    try {
        // Starts false so that an address without an entry, for which the callback sets nothing,
        // counts as torn down. With a live connection, even a closed-object error stays a real
        // failure.
        bool live = false;
        registry::inspect(address, [&](const DeviceEntry& stored) { live = isSameLiveConnection(stored, snapshot); });
        return !live;
    } catch (...) {
        return false;  // cannot tell: reported as the failure it is
    }
}

void logDisconnectedDuringCall(const char* tag, BleAddress address) noexcept {
    try {
        logf(3, tag, "Device {:016X} was disconnected during the call", address);
    } catch (...) {
        // The answer still tells the host; the line is only detail.
    }
}

namespace {
// The teardowns running on this thread, innermost first: a list through the
// stack frames of their scopes, so that the thread-local is a plain pointer.
constinit thread_local const OwnTeardown* ownTeardowns = nullptr;
}  // namespace

OwnTeardown::OwnTeardown(const std::latch* latch) noexcept : latch_(latch), outer_(ownTeardowns) {
    ownTeardowns = this;
}

OwnTeardown::~OwnTeardown() { ownTeardowns = outer_; }

bool OwnTeardown::runsOnThisThread(const std::latch* latch) noexcept {
    for (const OwnTeardown* own = ownTeardowns; own; own = own->outer_)
        if (own->latch_ == latch) return true;
    return false;
}

bool waitForTeardownUnderWay(const std::shared_ptr<std::latch>& underWay, BleAddress address, const char* tag) {
    if (OwnTeardown::runsOnThisThread(underWay.get())) {
        logf(1, tag, "Device {:016X} is being disconnected by a call on this thread; try again later", address);
        return false;
    }
    logf(3, tag, "Device {:016X} is being disconnected by another call; waiting for it to finish", address);
    underWay->wait();
    return true;
}

bool waitForTeardown(BleAddress address, const char* tag) {
    std::shared_ptr<std::latch> underWay;
    registry::inspect(address, [&](const DeviceEntry& stored) { underWay = stored.teardown; });
    return !underWay || waitForTeardownUnderWay(underWay, address, tag);
}

}  // namespace vnb
