// Session monitoring: activateGATTSessionCallback, getMaxPduSize and the two
// handlers that turn session notifications into events.
#include "connection/session_monitoring.hpp"

#include <vostrel_rt/utf8.hpp>
#include "connection/device_registry.hpp"
#include "connection/disconnect.hpp"
#include "connection/teardown_race.hpp"
#include "events/event_message.hpp"
#include "events/guard.hpp"
#include "frame/handler_gate.hpp"
#include "frame/result_codes.hpp"
#include "frame/runtime_calls.hpp"
#include "frame/variant.hpp"

namespace vnb {
namespace {

constexpr const char* kActivateTag = "NATIVE:activateGATTSessionCallback";
constexpr const char* kMaxPduTag = "NATIVE:getMaxPduSize";
constexpr const char* kActivateContext = "activateGATTSessionCallback";
constexpr const char* kMaxPduContext = "getMaxPduSize";
constexpr const char* kStatusTag = "NATIVE:onSessionStatusChanged";
constexpr const char* kPduTag = "NATIVE:onPduSizeChanged";
constexpr const char* kConnectTag = "NATIVE:connectToDevice";
// Both exports answer a device that is not (or no longer) connected alike.
constexpr int32_t kNotConnected = result::activateGATTSessionCallback::kNotConnected;
static_assert(kNotConnected == result::getMaxPduSize::kNotConnected);

// The address of the session's device, or nothing when it cannot be told.
// Never a runtime call: a notification that waited on the runtime would hold
// a runtime thread for it, and a burst of them the whole pool.
std::optional<BleAddress> addressOfSession(const rt::hstring& deviceId, const char* notFoundTag) {
    auto address = device_id_index::find(deviceId);
    // The 32-bit library's session without a classic device ends quietly.
    if (!address && !kX86Variant) logMessage(3, notFoundTag, "Did not find device id");
    return address;
}

// A notification speaks for the connection whose entry holds the session that
// raised it; a late one from an earlier session of the same address does not.
bool holdsSession(BleAddress address, const rt::Ref<rt::IGattSession>& session) {
    bool holds = false;
    registry::inspect(address, [&](const DeviceEntry& stored) { holds = stored.gattSession == session; });
    return holds;
}

void pushSessionEvent(EventType type, BleAddress address, rt::BluetoothError error, rt::GattSessionStatus status,
                      const std::string& text) {
    PayloadWriter payload(20 + text.size() + 1);
    payload.u64(address).i32(static_cast<int32_t>(error)).i32(static_cast<int32_t>(status)).lengthPrefixedText(text);
    payload.push(type);
}

// Exceptions are not caught here: the runtime's delegate wrapper absorbs
// them, and nothing reaches the host.
void onSessionStatusChanged(const rt::Ref<rt::IGattSession>& sender,
                            const rt::Ref<rt::IGattSessionStatusChangedEventArgs>& args) {
    const auto status = args->Status();
    const auto error = args->Error();
    const auto deviceId = sender->DeviceId()->Id();
    const std::string idText = rt::toUtf8(deviceId);
    const auto statusValue = static_cast<int32_t>(status);
    const auto errorValue = static_cast<int32_t>(error);
    if constexpr (!kX86Variant)
        logf(3, kStatusTag, "Status of a GATT Session of device {} changed to {}", idText, statusValue);
    const auto address = addressOfSession(deviceId, "NATIVE::onSessionStatusChanged");
    if (!address) return;
    logf(3, kStatusTag, "Status of a GATT Session {}/{:016X} changed to {}", idText, *address, statusValue);

    if (status == rt::GattSessionStatus::Closed && holdsSession(*address, sender)) {
        logf(1, kStatusTag, "Status of GATT Session for BLE device {}/{:016X} changed to 0, Error {}", idText, *address,
             errorValue);
        // Only the call that tears this session's entry down reports the lost
        // connection. A host sendDisconnect or a second registration of the
        // same session that got there first owns this closing, and a
        // connection made since is not this session's: the notification ends
        // here, so that one lost connection gives one ConnectionLost.
        if (disconnectSession(*address, sender) != result::sendDisconnect::kDisconnected) return;
        pushSessionEvent(
            ConnectionLost, *address, error, status,
            fmt::format("BLE device {}/{:016X} lost its connection, Error {}", idText, *address, errorValue));
        return;
    }
    pushSessionEvent(
        SessionStatusChanged, *address, error, status,
        fmt::format("BLE device {}/{:016X}, Gatt State {}, Error {}", idText, *address, statusValue, errorValue));
}

void onPduSizeChanged(const rt::Ref<rt::IGattSession>& sender, const rt::Ref<rt::IInspectable>&) {
    const auto deviceId = sender->DeviceId()->Id();
    const auto address = addressOfSession(deviceId, "NATIVE::onPduSizeChanged");
    if (!address) return;
    const uint16_t size = sender->MaxPduSize();
    if (!holdsSession(*address, sender)) return;
    const std::string text =
        fmt::format("PDU size changed for BLE device {}/{:016X} changed to {}", rt::toUtf8(deviceId), *address, size);
    PayloadWriter payload(14 + text.size() + 1);
    payload.u64(*address).u16(size).lengthPrefixedText(text);
    payload.push(PduSizeChanged);
    logMessage(2, kPduTag, text.c_str());
}

// The start of activateGATTSessionCallback and getMaxPduSize: the snapshot
// of a device registered with a device and a session; false when there is
// none. `registered` is set once the registry has answered for the address,
// for reportSessionExportFailure.
bool takeConnectedSnapshot(BleAddress address, bool& registered, std::optional<DeviceEntry>& entry) {
    if (!registry::contains(address)) return false;
    registered = true;
    entry = registry::snapshot(address);
    return entry && entry->device && entry->gattSession;
}

// The one handler of activateGATTSessionCallback and getMaxPduSize, called
// from inside their catch block; `entry` is their snapshot, none when the
// failure came before it. A failure that a teardown caused is the device no
// longer being connected: -1, nothing reported. Any other is reported with
// the export's line about the device once the registry has answered for the
// address, with its general line before that.
int32_t reportSessionExportFailure(const char* tag, const char* context, BleAddress address, bool registered,
                                   const std::optional<DeviceEntry>& entry,
                                   fmt::format_string<BleAddress&> deviceLine) noexcept {
    if (entry && failedByTeardown(std::current_exception(), address, *entry)) {
        logDisconnectedDuringCall(tag, address);
        return kNotConnected;
    }
    if (registered)
        reportCaught(tag, context, deviceLine, address);
    else
        reportCaught(tag, context, "Error (Exception) occurred during {}", context);
    return result::caught::kFailure;
}

}  // namespace

int32_t activate(BleAddress address) noexcept {
    bool registered = false;
    std::optional<DeviceEntry> entry;
    try {
        if (!takeConnectedSnapshot(address, registered, entry)) return kNotConnected;
        auto& session = *entry->gattSession;
        if constexpr (!kX86Variant) device_id_index::set(entry->device->DeviceId(), address);
        // Tokens go to the stored entry only while it is still this connection;
        // a session disconnected meanwhile is closed and raises nothing more.
        const auto storeToken = [&](rt::event_token DeviceEntry::*field, rt::event_token token) {
            bool stored = false;
            registry::update(address, [&](DeviceEntry& current) {
                if (!isSameLiveConnection(current, *entry)) return;
                current.*field = token;
                stored = true;
            });
            return stored;
        };
        // A registration the entry could not take would outlive it: removed again.
        const auto statusToken = watchSessionStatus(session);
        if (!storeToken(&DeviceEntry::sessionStatusChangedToken, statusToken)) {
            session.SessionStatusChanged(statusToken);
            return result::activateGATTSessionCallback::kNotConnected;
        }
        logf(4, kActivateTag, "Callback for GATT Session for device {:016X} set (SessionStatusChanged)", address);
        const auto pduToken = watchPduSize(session);
        if (!storeToken(&DeviceEntry::maxPduSizeChangedToken, pduToken)) {
            session.MaxPduSizeChanged(pduToken);
            return result::activateGATTSessionCallback::kNotConnected;
        }
        logf(4, kActivateTag, "Callback for GATT Session for device {:016X} set (PDUSizeChanged)", address);
        return result::activateGATTSessionCallback::kActivated;
    } catch (...) {
        return reportSessionExportFailure(
            kActivateTag, kActivateContext, address, registered, entry,
            "Error (Exception) occurred during activation of GATT session callback for device {:016X}");
    }
}

int32_t maxPduSizeOf(BleAddress address) noexcept {
    bool registered = false;
    std::optional<DeviceEntry> entry;
    try {
        if (!takeConnectedSnapshot(address, registered, entry)) return kNotConnected;
        return int32_t{entry->gattSession->MaxPduSize()};
    } catch (...) {
        return reportSessionExportFailure(kMaxPduTag, kMaxPduContext, address, registered, entry,
                                          "Error (Exception) occurred during getMaxPduSize for device {:016X}");
    }
}

void rememberSessionAddress(rt::IGattSession& session, BleAddress connected) {
    const auto deviceId = session.DeviceId()->Id();
    auto statics = getStatics<rt::IBluetoothDeviceStatics>(rt::class_name::BluetoothDevice);
    auto device = await(statics->FromIdAsync(deviceId));
    if (device) {
        device_id_index::set(deviceId, device->BluetoothAddress());
        return;
    }
    // The platform may answer no classic device for an LE device's id.
    logf(1, kConnectTag, "No Bluetooth device for device id {}; its session reports for {:016X}", rt::toUtf8(deviceId),
         connected);
    device_id_index::set(deviceId, connected);
}

rt::event_token watchSessionStatus(rt::IGattSession& session) {
    handler_gate::open();
    return session.SessionStatusChanged(gatedHandler<rt::IGattSession::StatusChangedHandler>(&onSessionStatusChanged));
}
rt::event_token watchPduSize(rt::IGattSession& session) {
    handler_gate::open();
    return session.MaxPduSizeChanged(gatedHandler<rt::IGattSession::MaxPduSizeChangedHandler>(&onPduSizeChanged));
}

}  // namespace vnb
