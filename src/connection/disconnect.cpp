// sendDisconnect: unhook the handlers, close services, session and device,
// erase the entry. The teardown goes on past a failing step.
#include "connection/disconnect.hpp"

#include <functional>
#include <latch>
#include <memory>
#include <optional>

#include "VostrelNativeBLE.h"
#include "events/text/notification_text.hpp"
#include "frame/guard.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

constexpr const char* kTag = "NATIVE:sendDisconnect";

void unwatchCharacteristics(BleAddress address, DeviceEntry& entry) {
    for (size_t i = 0; i < entry.watchedCharacteristics.size(); ++i) {
        try {
            auto& characteristic = *entry.watchedCharacteristics[i];
            characteristic.ValueChanged(i < entry.valueChangedTokens.size() ? entry.valueChangedTokens[i] : 0);
            logf(4, kTag, "Characteristic {} unwatched for device {:016X}", uuidToString(characteristic.Uuid()),
                 address);
        } catch (...) {
            reportCaught(kTag, "sendDisconnect (unwatch characteristic)",
                         "Exception thrown when unwatching a characteristic for device {:016X}", address);
        }
    }
    entry.watchedCharacteristics.clear();
    entry.valueChangedTokens.clear();
    logMessage(4, kTag, "References to watched characteristics released");
}

void closeServices(BleAddress address, DeviceEntry& entry) {
    for (auto& serviceEntry : entry.services) {
        try {
            serviceEntry.service->Close();
            logf(3, kTag, "Service closed for device {:016X}", address);
        } catch (...) {
            reportCaught(kTag, "sendDisconnect (close service)",
                         "Exception thrown when closing Service for device {:016X}", address);
        }
    }
    entry.services.clear();
}

void closeSession(BleAddress address, DeviceEntry& entry) {
    if (!entry.gattSession) return;
    try {
        auto& session = *entry.gattSession;
        session.SessionStatusChanged(entry.sessionStatusChangedToken);
        logf(4, kTag, "GATT session callback StatusChanged deactivated for device {:016X}", address);
        session.MaxPduSizeChanged(entry.maxPduSizeChangedToken);
        logf(4, kTag, "GATT session callback PduSizeChanged deactivated for device {:16X}", address);
        session.Close();
        logf(3, kTag, "GATT Session for device {:016X} closed", address);
    } catch (...) {
        reportCaught(kTag, "sendDisconnect (close GATT session)",
                     "Exception thrown when closing GATT Session for device {:016X}", address);
    }
    entry.gattSession = nullptr;
}

void closeDevice(BleAddress address, DeviceEntry& entry) {
    if (!entry.device) return;
    try {
        entry.device->Close();
        logf(2, kTag, "Device info for device {:016X} closed", address);
    } catch (...) {
        reportCaught("sendDisconnect (close device)");
    }
}

// What a teardown call found: the entry it claimed, or the claim of the
// teardown already under way, or nothing to tear down.
struct Claim {
    std::optional<DeviceEntry> claimed;
    std::shared_ptr<std::latch> underWay;
};

// Claims the stored entry for this teardown when `wanted` accepts it. The
// claim and the snapshot are one locked step, so that no change recorded
// later escapes the snapshot: later changes see the claim and are refused.
template <class Wanted>
Claim claim(BleAddress address, Wanted&& wanted) {
    Claim result;
    registry::update(address, [&](DeviceEntry& stored) {
        if (!wanted(stored)) return;
        if (stored.teardown) {
            result.underWay = stored.teardown;
            return;
        }
        stored.teardown = std::make_shared<std::latch>(1);
        result.claimed.emplace(stored);
    });
    return result;
}

// The teardowns running on this thread, innermost first: a call made from
// the log sink inside one must not wait for it. A list through the stack
// frames of the teardowns, so that the thread-local is a plain pointer.
struct OwnTeardown {
    const std::latch* latch;
    const OwnTeardown* outer;
};
thread_local const OwnTeardown* ownTeardowns = nullptr;

bool runsOnThisThread(const std::shared_ptr<std::latch>& underWay) {
    for (const OwnTeardown* own = ownTeardowns; own; own = own->outer)
        if (own->latch == underWay.get()) return true;
    return false;
}

// Waits for the teardown under way; false, at once, when it is this thread's
// own (the caller answers VNB_BUSY).
bool waitFor(const std::shared_ptr<std::latch>& underWay, BleAddress address, const char* tag) {
    if (runsOnThisThread(underWay)) {
        logf(1, tag, "Device {:016X} is being disconnected by a call on this thread; try again later", address);
        return false;
    }
    logf(3, tag, "Device {:016X} is being disconnected by another call; waiting for it to finish", address);
    underWay->wait();
    return true;
}

void tearDownClaimed(BleAddress address, DeviceEntry& entry) {
    if (!entry.device || !entry.gattSession) logf(1, kTag, "Device {:016X} not connected", address);
    closeConnection(address, entry);
    registry::erase(address);
}

template <class Wanted>
int32_t tearDown(BleAddress address, Wanted&& wanted) {
    Claim found = claim(address, std::forward<Wanted>(wanted));
    if (found.underWay) return waitFor(found.underWay, address, kTag) ? -1 : VNB_BUSY;
    if (!found.claimed) return -1;
    // Counted down however the teardown ends, so that no waiting call is left
    // behind; the erase comes first, so a waiter wakes to a registry without
    // the entry.
    struct Finish {
        std::shared_ptr<std::latch> latch;
        ~Finish() { latch->count_down(); }
    } finish{found.claimed->teardown};
    const OwnTeardown own{finish.latch.get(), ownTeardowns};
    ownTeardowns = &own;
    struct Leave {
        const OwnTeardown* outer;
        ~Leave() { ownTeardowns = outer; }
    } leave{own.outer};
    try {
        tearDownClaimed(address, *found.claimed);
    } catch (...) {
        registry::erase(address);
        throw;
    }
    return 1;
}

int32_t reportingFailures(BleAddress address, const std::function<int32_t()>& teardown) {
    try {
        return teardown();
    } catch (...) {
        reportCaught(kTag, "sendDisconnect", "Exception thrown when disconnecting device {:016X}", address);
        return -100;
    }
}

}  // namespace

void closeConnection(BleAddress address, DeviceEntry& entry) {
    // A notification that meets the closed objects drops itself, kept texts or not.
    forgetKeptNames();
    unwatchCharacteristics(address, entry);
    closeServices(address, entry);
    closeSession(address, entry);
    closeDevice(address, entry);
}

int32_t disconnectDevice(BleAddress address) {
    return reportingFailures(address, [&] { return tearDown(address, [](const DeviceEntry&) { return true; }); });
}

int32_t disconnectSession(BleAddress address, const rt::Ref<rt::IGattSession>& session) {
    return reportingFailures(address, [&] {
        return tearDown(address, [&](const DeviceEntry& stored) { return stored.gattSession == session; });
    });
}

bool waitForTeardown(BleAddress address, const char* tag) {
    std::shared_ptr<std::latch> underWay;
    registry::inspect(address, [&](const DeviceEntry& stored) { underWay = stored.teardown; });
    return !underWay || waitFor(underWay, address, tag);
}

}  // namespace vnb
