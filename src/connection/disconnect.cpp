// sendDisconnect: unhook the handlers, close services, session and device,
// erase the entry. The teardown goes on past a failing step.
#include "connection/disconnect.hpp"

#include <functional>
#include <latch>
#include <memory>
#include <optional>

#include "VostrelNativeBLE.h"
#include "connection/teardown_race.hpp"
#include "events/guard.hpp"
#include "events/text/notification_text.hpp"
#include "frame/result_codes.hpp"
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

void tearDownClaimed(BleAddress address, DeviceEntry& entry) {
    if (!entry.device || !entry.gattSession) logf(1, kTag, "Device {:016X} not connected", address);
    closeConnection(address, entry);
    registry::erase(address);
}

template <class Wanted>
int32_t tearDown(BleAddress address, Wanted&& wanted) {
    Claim found = claim(address, std::forward<Wanted>(wanted));
    if (found.underWay)
        return waitForTeardownUnderWay(found.underWay, address, kTag) ? result::sendDisconnect::kNotConnected
                                                                      : result::sendDisconnect::kBusy;
    if (!found.claimed) return result::sendDisconnect::kNotConnected;
    // Counted down however the teardown ends, so that no waiting call is left
    // behind; the erase comes first, so a waiter wakes to a registry without
    // the entry.
    struct Finish {
        std::shared_ptr<std::latch> latch;
        ~Finish() { latch->count_down(); }
    } finish{found.claimed->teardown};
    const OwnTeardown own(finish.latch.get());
    try {
        tearDownClaimed(address, *found.claimed);
    } catch (...) {
        registry::erase(address);
        throw;
    }
    return result::sendDisconnect::kDisconnected;
}

int32_t reportingFailures(BleAddress address, const std::function<int32_t()>& teardown) {
    try {
        return teardown();
    } catch (...) {
        reportCaught(kTag, "sendDisconnect", "Exception thrown when disconnecting device {:016X}", address);
        return result::sendDisconnect::kFailure;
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

}  // namespace vnb
