// The GATT session as the device's connection: opened with Device1.Connect,
// closed with Disconnect; its status follows Connected, its maximum PDU the
// MTU BlueZ reports on the device's characteristics.
#include <vostrel_rt/utf8.hpp>

#include "bus.hpp"
#include "devices.hpp"
#include "errors.hpp"
#include "event_source.hpp"
#include "foundation.hpp"
#include "gatt.hpp"
#include "trace.hpp"

namespace vbz {
namespace {

using rt::GattSessionStatus;

// The ATT minimum, for a link whose MTU BlueZ has not reported.
constexpr uint16_t kDefaultPdu = 23;

// The status is fixed when the event is made, so a handler that runs late still sees the change it
// was called for.
class StatusChangedArgs final : public rt::IGattSessionStatusChangedEventArgs {
public:
    explicit StatusChangedArgs(GattSessionStatus status) : status_(status) {}
    // BlueZ does not say why a link went down.
    rt::BluetoothError Error() override { return rt::BluetoothError::Success; }
    GattSessionStatus Status() override { return status_; }

private:
    GattSessionStatus status_;
};

class Session final : public rt::IGattSession, public std::enable_shared_from_this<Session> {
public:
    explicit Session(std::string path) : path_(std::move(path)) {}
    // Ends the subscription only; the link is taken down by Close, not by dropping the last
    // reference.
    ~Session() override { unsubscribe(); }

    void start() {
        std::weak_ptr<Session> weak = shared_from_this();
        std::lock_guard lock(mutex_);
        lastPdu_ = currentPdu();
        // A PDU size held in the host's full event queue never delays the
        // news of a lost link.
        linkSubscription_ = Bus::instance().subscribe(Lane::Links, Scope::Object, path_, [weak](const Change& change) {
            if (auto self = weak.lock()) self->onLinkChange(change);
        });
        pduSubscription_ =
            Bus::instance().subscribe(Lane::Attributes, Scope::Below, path_, [weak](const Change& change) {
                if (auto self = weak.lock()) self->onAttributeChange(change);
            });
    }

    rt::Ref<rt::IBluetoothDeviceId> DeviceId() override { return deviceIdOf(path_); }
    bool CanMaintainConnection() override { return true; }
    bool MaintainConnection() override {
        std::lock_guard lock(mutex_);
        return maintain_;
    }
    void MaintainConnection(bool value) override {
        std::lock_guard lock(mutex_);
        maintain_ = value;
    }
    // The size last reported: during a PduSizeChanged event, the size that
    // event's own signal brought.
    uint16_t MaxPduSize() override {
        std::lock_guard lock(mutex_);
        return lastPdu_;
    }
    GattSessionStatus SessionStatus() override {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return GattSessionStatus::Closed;
        }
        return connected() ? GattSessionStatus::Active : GattSessionStatus::Closed;
    }

    rt::event_token SessionStatusChanged(StatusChangedHandler handler) override {
        return statusChanged_.add(std::move(handler));
    }
    void SessionStatusChanged(rt::event_token token) override { statusChanged_.remove(token); }
    rt::event_token MaxPduSizeChanged(MaxPduSizeChangedHandler handler) override {
        return pduChanged_.add(std::move(handler));
    }
    void MaxPduSizeChanged(rt::event_token token) override { pduChanged_.remove(token); }

    // A Disconnect that BlueZ refuses while the link is up is a failure of
    // the close: the link stays up, and the caller must hear of it.
    void Close() override {
        trace("session {} closed", path_);
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
        }
        unsubscribe();
        if (!connected()) return;  // down already, or the device has gone
        try {
            Bus::instance().call(path_, kDevice, "Disconnect", {},
                                 std::chrono::duration_cast<std::chrono::microseconds>(kQuickCall));
        } catch (const sdbus::Error& e) {
            if (e.getName() != "org.bluez.Error.NotConnected" && connected()) throw platformFailure(e);
        }
        // bluetoothd answers once the link is down, but its Connected change
        // can reach the tree after the answer: a connect that follows must
        // not find the link still up.
        Bus::instance().tree().waitUntil([this] { return !connected(); }, kQuickCall);
    }

private:
    bool connected() { return Bus::instance().tree().get<bool>(path_, kDevice, "Connected").value_or(false); }

    uint16_t currentPdu() {
        auto& tree = Bus::instance().tree();
        // Takes the largest MTU among the device's characteristics. The slash in the prefix keeps
        // a path ending in "dev_1" from matching one ending in "dev_10". A characteristic without
        // an MTU counts as 0, so values of 0, 185 and 185 give 185, and only zeros give the
        // default of 23.
        uint16_t largest = 0;
        const std::string prefix = path_ + "/";
        for (const auto& path : tree.pathsWith(kCharacteristic))
            if (path.rfind(prefix, 0) == 0)
                largest = std::max(largest, tree.get<uint16_t>(path, kCharacteristic, "MTU").value_or(0));
        return largest ? largest : kDefaultPdu;
    }

    // Only the device object going, or Connected becoming false, is a lost
    // link; another interface of the device going (Battery1, say) is not.
    // The status is the one this change brought.
    void onLinkChange(const Change& change) {
        if (change.path != path_) return;
        const bool deviceGone = change.removes(kDevice);
        if (!deviceGone && !change.changes(kDevice, "Connected")) return;
        const bool up = !deviceGone && change.get<bool>(kDevice, "Connected").value_or(false);
        const auto status = up ? GattSessionStatus::Active : GattSessionStatus::Closed;
        statusChanged_.raise(shared_from_this(), std::make_shared<StatusChangedArgs>(status));
    }

    // BlueZ's MTU is the link's: every characteristic of the device carries
    // the same. A change of one is the new size; attributes appearing or
    // going (services resolved anew) are counted from the tree.
    void onAttributeChange(const Change& change) {
        if (change.path.rfind(path_ + "/", 0) != 0) return;
        std::optional<uint16_t> pdu;
        if (change.changes(kCharacteristic, "MTU"))
            pdu = change.get<uint16_t>(kCharacteristic, "MTU");
        else if (change.kind != Change::Kind::PropertiesChanged)
            pdu = currentPdu();
        if (!pdu || *pdu == 0) return;
        {
            std::lock_guard lock(mutex_);
            if (*pdu == lastPdu_) return;
            lastPdu_ = *pdu;
        }
        pduChanged_.raise(shared_from_this(), rt::Ref<rt::IInspectable>{});
    }

    void unsubscribe() {
        uint64_t ids[2] = {};
        {
            std::lock_guard lock(mutex_);
            ids[0] = std::exchange(linkSubscription_, 0);
            ids[1] = std::exchange(pduSubscription_, 0);
        }
        for (uint64_t id : ids)
            if (id) Bus::instance().unsubscribe(id);
    }

    std::string path_;
    std::mutex mutex_;
    bool maintain_ = false;
    bool closed_ = false;
    uint16_t lastPdu_ = kDefaultPdu;
    uint64_t linkSubscription_ = 0;
    uint64_t pduSubscription_ = 0;
    EventSource<StatusChangedHandler> statusChanged_;
    EventSource<MaxPduSizeChangedHandler> pduChanged_;
};

// How long the change of Connected may follow the reply of a Connect before
// bluetoothd is asked for the property itself.
constexpr auto kSignalSettle = std::chrono::milliseconds(500);

// bluetoothd answers InProgress, or (5.66, for a connect its own that is
// still trying after the caller's deadline) Failed with the system's text
// for EALREADY.
bool connectUnderWay(const sdbus::Error& e) {
    return e.getName() == "org.bluez.Error.InProgress" ||
           (e.getName() == "org.bluez.Error.Failed" && e.getMessage() == "Operation already in progress");
}

// Connects when the link is not up yet; false when BlueZ could not connect.
bool connect(const std::string& path) {
    auto& bus = Bus::instance();
    const auto connected = [&] { return bus.tree().get<bool>(path, kDevice, "Connected").value_or(false); };
    if (connected()) {
        trace("connect {}: the link is up already", path);
        return true;
    }
    auto settle = kQuickCall;  // the reply may overtake the Connected change
    try {
        bus.call(path, kDevice, "Connect", {}, std::chrono::duration_cast<std::chrono::microseconds>(kRemoteCall));
    } catch (const sdbus::Error& e) {
        // A connect already under way (another client's, or one of ours
        // that timed out here) may still bring the link up.
        if (connectUnderWay(e))
            settle = kRemoteCall;
        else if (e.getName() != "org.bluez.Error.AlreadyConnected")
            return false;
    }
    if (bus.tree().waitUntil(connected, std::min<std::chrono::steady_clock::duration>(settle, kSignalSettle))) {
        trace("connect {}: the link is up", path);
        return true;
    }
    // bluetoothd has been seen to answer a Connect, the link up, and never
    // signal the change of Connected: its answer to a read is the truth.
    try {
        bus.refreshProperty(path, kDevice, "Connected");
    } catch (const sdbus::Error&) {
        return false;
    }
    const bool up = bus.tree().waitUntil(connected, settle - kSignalSettle);
    trace("connect {}: the link is {} when asked", path, up ? "up" : "still down");
    return up;
}

class SessionStatics final : public rt::IGattSessionStatics {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>> FromDeviceIdAsync(
        const rt::Ref<rt::IBluetoothDeviceId>& deviceId) override {
        if (!deviceId) throw rt::hresult_error(rt::hr::invalid_arg, u"no device id");
        const std::string path = rt::toUtf8(deviceId->Id());
        if (!Bus::instance().tree().has(path, kDevice)) {
            trace("session {}: no such device", path);
            return completed(rt::Ref<rt::IGattSession>{});
        }
        if (!connect(path)) return completed(rt::Ref<rt::IGattSession>{});
        auto session = std::make_shared<Session>(path);
        session->start();
        return completed(rt::Ref<rt::IGattSession>(session));
    }
};

}  // namespace

rt::Ref<rt::IInspectable> gattSessionStatics() { return std::make_shared<SessionStatics>(); }

}  // namespace vbz
