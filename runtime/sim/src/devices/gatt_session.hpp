// The GattSession fake: one per FromDeviceIdAsync, registered with its
// device's model so that the world verbs (link loss, status, PDU size) reach
// it.
#pragma once

#include <atomic>
#include <memory>

#include <vostrel_rt/gatt.hpp>

#include "core/event_source.hpp"
#include "core/record.hpp"
#include "devices/closable.hpp"
#include "devices/device_model.hpp"

namespace sim {

inline constexpr char kGattSessionClass[] = "GattSession";

class GattSessionFake final : public rt::IGattSession, Tracked<kGattSessionClass> {
public:
    // A new session, Active, known to the model.
    static std::shared_ptr<GattSessionFake> open(const std::shared_ptr<DeviceModel>& model);

    explicit GattSessionFake(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}

    rt::Ref<rt::IBluetoothDeviceId> DeviceId() override;
    bool CanMaintainConnection() override;
    bool MaintainConnection() override;
    void MaintainConnection(bool value) override;
    uint16_t MaxPduSize() override;
    rt::GattSessionStatus SessionStatus() override;
    rt::event_token SessionStatusChanged(StatusChangedHandler handler) override;
    void SessionStatusChanged(rt::event_token token) override;
    rt::event_token MaxPduSizeChanged(MaxPduSizeChangedHandler handler) override;
    void MaxPduSizeChanged(rt::event_token token) override;
    // Repeated calls do nothing more; handlers still registered stay so until
    // the object goes, and the call's record says how many there were.
    void Close() override;

    // World side: raise the events on a runtime thread. Nothing happens on a
    // closed session.
    void changeStatus(rt::GattSessionStatus status, rt::BluetoothError error);
    void pduSizeChanged();

    bool isOpen() const { return !closed_.closed(); }
    rt::GattSessionStatus status() const { return status_.load(); }

private:
    std::shared_ptr<DeviceModel> model_;
    std::weak_ptr<GattSessionFake> self_;
    ClosedFlag closed_;
    std::atomic<rt::GattSessionStatus> status_{rt::GattSessionStatus::Active};
    std::atomic<bool> maintainConnection_{false};
    EventSource<rt::IGattSession, rt::IGattSessionStatusChangedEventArgs> statusChanged_;
    EventSource<rt::IGattSession, rt::IInspectable> maxPduSizeChanged_;
};

}  // namespace sim
