// The GATT session of a device, its statics and its status events.
#include <memory>

#include "adapters.hpp"
#include "async_operation.hpp"
#include "conversions.hpp"

namespace vwinrt {
namespace {

using namespace abi::gatt;

class status_changed_args final : public rt::IGattSessionStatusChangedEventArgs,
                                  public wrapped_as<IGattSessionStatusChangedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    rt::BluetoothError Error() override {
        int32_t error = 0;
        check(abi()->get_Error(&error));
        return static_cast<rt::BluetoothError>(error);
    }
    rt::GattSessionStatus Status() override {
        int32_t status = 0;
        check(abi()->get_Status(&status));
        return static_cast<rt::GattSessionStatus>(status);
    }
};

class session final : public rt::IGattSession,
                      public wrapped_as<IGattSession>,
                      public std::enable_shared_from_this<session> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IBluetoothDeviceId> DeviceId() override {
        com_ptr<abi::bluetooth::IBluetoothDeviceId> id;
        check(abi()->get_DeviceId(id.put()));
        return wrap_device_id(std::move(id));
    }
    bool CanMaintainConnection() override {
        ::boolean can = 0;
        check(abi()->get_CanMaintainConnection(&can));
        return surface_bool(can);
    }
    bool MaintainConnection() override {
        ::boolean maintained = 0;
        check(abi()->get_MaintainConnection(&maintained));
        return surface_bool(maintained);
    }
    void MaintainConnection(bool value) override { check(abi()->put_MaintainConnection(value ? 1 : 0)); }
    uint16_t MaxPduSize() override {
        uint16_t size = 0;
        check(abi()->get_MaxPduSize(&size));
        return size;
    }
    rt::GattSessionStatus SessionStatus() override {
        int32_t status = 0;
        check(abi()->get_SessionStatus(&status));
        return static_cast<rt::GattSessionStatus>(status);
    }

    rt::event_token SessionStatusChanged(StatusChangedHandler handler) override {
        auto platform_handler = make_event_handler<GattSession, GattSessionStatusChangedEventArgs>(
            [self = weak_from_this(), handler = std::move(handler)](IGattSessionStatusChangedEventArgs* args) {
                if (const auto sender = self.lock())
                    handler(sender, wrap<status_changed_args>(com_ptr<IGattSessionStatusChangedEventArgs>::borrow(args)));
            });
        EventRegistrationToken token{};
        check(abi()->add_SessionStatusChanged(platform_handler.get(), &token));
        return surface_token(token);
    }
    void SessionStatusChanged(rt::event_token token) override {
        check(abi()->remove_SessionStatusChanged(platform_token(token)));
    }
    rt::event_token MaxPduSizeChanged(MaxPduSizeChangedHandler handler) override {
        auto platform_handler = make_event_handler<GattSession, abi::object_type>(
            [self = weak_from_this(), handler = std::move(handler)](::IInspectable* args) {
                if (const auto sender = self.lock())
                    handler(sender, wrap<opaque_object>(com_ptr<::IInspectable>::borrow(args)));
            });
        EventRegistrationToken token{};
        check(abi()->add_MaxPduSizeChanged(platform_handler.get(), &token));
        return surface_token(token);
    }
    void MaxPduSizeChanged(rt::event_token token) override {
        check(abi()->remove_MaxPduSizeChanged(platform_token(token)));
    }

    void Close() override { check(abi().as<abi::foundation::IClosable>()->Close()); }
};

class session_statics final : public rt::IGattSessionStatics, public wrapped_as<IGattSessionStatics> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>> FromDeviceIdAsync(
        const rt::Ref<rt::IBluetoothDeviceId>& deviceId) override {
        const auto id = unwrap<abi::bluetooth::IBluetoothDeviceId>(deviceId);
        return begin<GattSession, rt::Ref<rt::IGattSession>, via<&wrap_session>>(
            [&](auto** operation) { return abi()->FromDeviceIdAsync(id.get(), operation); });
    }
};

}  // namespace

rt::Ref<rt::IGattSession> wrap_session(com_ptr<IGattSession> platform) { return wrap<session>(std::move(platform)); }

rt::Ref<rt::IInspectable> wrap_session_statics(com_ptr<::IInspectable> statics) {
    return wrap<session_statics>(statics.as<IGattSessionStatics>());
}

}  // namespace vwinrt
