// sendDisconnect: unhook the handlers, close services, session and device,
// erase the entry. The teardown goes on past a failing step.
#include "connection/disconnect.hpp"

#include <mutex>
#include <unordered_set>

#include "frame/guard.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

constexpr const char* kTag = "NATIVE:sendDisconnect";

// Addresses whose teardown is running. A host sendDisconnect, a lost-connection
// notification and closeNative can reach the same address at once; the first
// claims it and the others answer "not registered", so that nothing is closed
// twice and exactly one of them reports having disconnected.
class TeardownClaim {
public:
    explicit TeardownClaim(BleAddress address) : address_(address) {
        std::lock_guard lock(mutex());
        claimed_ = running().insert(address).second;
    }
    ~TeardownClaim() {
        if (!claimed_) return;
        std::lock_guard lock(mutex());
        running().erase(address_);
    }
    TeardownClaim(const TeardownClaim&) = delete;
    TeardownClaim& operator=(const TeardownClaim&) = delete;
    explicit operator bool() const { return claimed_; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::unordered_set<BleAddress>& running() {
        static std::unordered_set<BleAddress> set;
        return set;
    }
    BleAddress address_;
    bool claimed_ = false;
};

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
        handle_exception(std::current_exception(), "sendDisconnect (close device)");
    }
}

int32_t tearDown(BleAddress address) {
    if (!registry::contains(address)) return -1;
    TeardownClaim claim(address);
    if (!claim) return -1;
    auto entry = registry::snapshot(address);  // erased by a teardown that ended since `contains`
    if (!entry) return -1;
    if (!entry->device || !entry->gattSession) logf(1, kTag, "Device {:016X} not connected", address);
    unwatchCharacteristics(address, *entry);
    closeServices(address, *entry);
    closeSession(address, *entry);
    closeDevice(address, *entry);
    registry::erase(address);
    return 1;
}

}  // namespace

int32_t disconnectDevice(BleAddress address) {
    try {
        return tearDown(address);
    } catch (...) {
        reportCaught(kTag, "sendDisconnect", "Exception thrown when disconnecting device {:016X}", address);
        return -100;
    }
}

}  // namespace vnb
