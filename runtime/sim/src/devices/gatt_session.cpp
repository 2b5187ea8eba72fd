// Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession: the statics
// and the session objects.
#include "devices/gatt_session.hpp"

#include <vostrel_rt/activation.hpp>

#include "core/activation.hpp"
#include "core/async_operation.hpp"
#include "core/harsh.hpp"
#include "core/held_delivery.hpp"
#include "devices/bluetooth_device_id.hpp"

namespace sim {

namespace {

// Opens sessions on a device's model and lets both the client and the simulated world act on them.
// A lookup by device id finds the model at once, but the session is created only when the
// asynchronous operation runs; open() then registers it with the model. From there the world side
// enters through changeStatus and pduSizeChanged, which raise events with the session itself as
// sender. Both sides consult the same closed flag, and Close sets it before telling the model.
inline constexpr char kStatusArgsClass[] = "GattSessionStatusChangedEventArgs";
inline constexpr char kSessionStaticsClass[] = "GattSessionStatics";

class StatusChangedArgs final : public rt::IGattSessionStatusChangedEventArgs, Tracked<kStatusArgsClass> {
public:
    StatusChangedArgs(rt::GattSessionStatus status, rt::BluetoothError error) : status_(status), error_(error) {}
    rt::BluetoothError Error() override {
        enter("GattSessionStatusChangedEventArgs.Error");
        harsh::preemptionPoint();
        return error_;
    }
    rt::GattSessionStatus Status() override {
        enter("GattSessionStatusChangedEventArgs.Status");
        harsh::preemptionPoint();
        return status_;
    }

private:
    rt::GattSessionStatus status_;
    rt::BluetoothError error_;
};

std::string nextSessionMoment(uint64_t address) { return "a session of " + addressText(address) + " opened"; }

std::string boolText(bool value) { return value ? "value=true" : "value=false"; }
std::string tokenText(rt::event_token token) { return "token=" + std::to_string(token); }

class GattSessionStatics final : public rt::IGattSessionStatics, Tracked<kSessionStaticsClass> {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>> FromDeviceIdAsync(
        const rt::Ref<rt::IBluetoothDeviceId>& deviceId) override {
        // Null is rejected before Id() is called on it, and the throw is synchronous, so the
        // caller gets no operation to wait for.
        if (!deviceId) throw rt::hresult_error(rt::hr::invalid_arg, u"deviceId");
        auto id = deviceId->Id();
        auto model = findDeviceById(id);
        // An unknown id still starts an operation. With no model to ask, -1 microseconds stands in
        // for the latency.
        auto latency = model ? model->latency() : std::chrono::microseconds(-1);
        return startAsync<rt::Ref<rt::IGattSession>>(
            "GattSession.FromDeviceIdAsync", narrow(id),
            [model]() -> rt::Ref<rt::IGattSession> {
                // An unknown device and a model with givesSession off both complete with null
                // rather than an error. The flag is read when the operation runs, not when it was
                // requested.
                if (!model || !model->givesSession) return nullptr;
                return GattSessionFake::open(model);
            },
            latency);
    }
};

const ClassRegistration registration{rt::class_name::GattSession,
                                     [] { return std::make_shared<GattSessionStatics>(); }};

}  // namespace

std::shared_ptr<GattSessionFake> GattSessionFake::open(const std::shared_ptr<DeviceModel>& model) {
    auto session = std::make_shared<GattSessionFake>(model);
    session->self_ = session;
    model->addSession(session);
    arrive(nextSessionMoment(model->address));
    return session;
}

rt::Ref<rt::IBluetoothDeviceId> GattSessionFake::DeviceId() {
    closed_.enterOpen("GattSession.DeviceId");
    auto id = std::make_shared<BluetoothDeviceIdFake>(model_->deviceId);
    harsh::preemptionPoint();
    return id;
}

bool GattSessionFake::CanMaintainConnection() {
    closed_.enterOpen("GattSession.CanMaintainConnection");
    return model_->canMaintainConnection;
}

bool GattSessionFake::MaintainConnection() {
    closed_.enterOpen("GattSession.MaintainConnection");
    return maintainConnection_.load();
}

void GattSessionFake::MaintainConnection(bool value) {
    closed_.enterOpen("GattSession.put_MaintainConnection", boolText(value));
    maintainConnection_.store(value);
}

uint16_t GattSessionFake::MaxPduSize() {
    closed_.enterOpen("GattSession.MaxPduSize");
    return model_->maxPduSize();
}

rt::GattSessionStatus GattSessionFake::SessionStatus() {
    closed_.enterOpen("GattSession.SessionStatus");
    return status_.load();
}

rt::event_token GattSessionFake::SessionStatusChanged(StatusChangedHandler handler) {
    closed_.enterOpen("GattSession.add_SessionStatusChanged");
    return statusChanged_.add(std::move(handler));
}

void GattSessionFake::SessionStatusChanged(rt::event_token token) {
    closed_.enterOpen("GattSession.remove_SessionStatusChanged", tokenText(token));
    statusChanged_.remove(token);
}

rt::event_token GattSessionFake::MaxPduSizeChanged(MaxPduSizeChangedHandler handler) {
    closed_.enterOpen("GattSession.add_MaxPduSizeChanged");
    return maxPduSizeChanged_.add(std::move(handler));
}

void GattSessionFake::MaxPduSizeChanged(rt::event_token token) {
    closed_.enterOpen("GattSession.remove_MaxPduSizeChanged", tokenText(token));
    maxPduSizeChanged_.remove(token);
}

// Uses enter rather than enterOpen, so a repeated Close is recorded too. With two status handlers
// and one PDU handler the record reads "handlers=3". No status event is raised for the change to
// Closed.
void GattSessionFake::Close() {
    enter("GattSession.Close", "handlers=" + std::to_string(statusChanged_.size() + maxPduSizeChanged_.size()));
    if (!closed_.close()) return;
    status_.store(rt::GattSessionStatus::Closed);
    // Flag and status are already set here, so isOpen() and status() show this session as closed
    // to the model.
    model_->stopActivityIfDisconnected();
}

void GattSessionFake::changeStatus(rt::GattSessionStatus status, rt::BluetoothError error) {
    if (closed_.closed()) return;
    status_.store(status);
    auto self = self_.lock();
    if (!self) return;
    auto args = std::make_shared<StatusChangedArgs>(status, error);
    // Under harsh timing a lost session's Closed now and then arrives only
    // after its device has opened its next session.
    if (status == rt::GattSessionStatus::Closed && harsh::enabled() && harsh::chance(50)) {
        holdUntil(nextSessionMoment(model_->address), statusChanged_.inFlight(self, args), harsh::holdLimit());
        return;
    }
    statusChanged_.raise(self, args);
}

void GattSessionFake::pduSizeChanged() {
    if (closed_.closed()) return;
    // The event arguments are null; a handler learns the new size by reading MaxPduSize, which
    // asks the model.
    if (auto self = self_.lock()) maxPduSizeChanged_.raise(self, nullptr);
}

}  // namespace sim
