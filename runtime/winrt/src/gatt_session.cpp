// The GATT session of a device, its statics and its status events.
#include <memory>

#include "adapters.hpp"
#include "async_operation.hpp"
#include "conversions.hpp"
#include "event_registration.hpp"

namespace vwinrt {
namespace {

using namespace abi::gatt;

// Arguments of one status event, read from the platform object on each call rather than copied
// when the event arrives.
class status_changed_args final : public rt::IGattSessionStatusChangedEventArgs,
                                  public wrapped_as<IGattSessionStatusChangedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    // The platform hands the error out as a 32-bit number and the cast keeps that number, so both
    // enums must number their members alike.
    rt::BluetoothError Error() override { return static_cast<rt::BluetoothError>(read<int32_t>(&platform::get_Error)); }
    rt::GattSessionStatus Status() override {
        return static_cast<rt::GattSessionStatus>(read<int32_t>(&platform::get_Status));
    }
};

// The event methods call weak_from_this, which gives an empty pointer unless a shared_ptr owns the
// session. `wrap` builds it with make_shared, so create sessions through wrap_session.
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
        // The platform's boolean is a one-byte integer, not a C++ bool, so the value is received
        // in that type and converted afterwards.
        check(abi()->get_CanMaintainConnection(&can));
        return surface_bool(can);
    }
    bool MaintainConnection() override {
        ::boolean maintained = 0;
        check(abi()->get_MaintainConnection(&maintained));
        return surface_bool(maintained);
    }
    void MaintainConnection(bool value) override { check(abi()->put_MaintainConnection(value ? 1 : 0)); }
    uint16_t MaxPduSize() override { return read<uint16_t>(&platform::get_MaxPduSize); }
    rt::GattSessionStatus SessionStatus() override {
        return static_cast<rt::GattSessionStatus>(read<int32_t>(&platform::get_SessionStatus));
    }

    // add_handler gets the session as a weak pointer, so that argument does not prolong the
    // session's life. The lambda supplies the one call that differs between the two events.
    rt::event_token SessionStatusChanged(StatusChangedHandler handler) override {
        return add_handler<GattSession, GattSessionStatusChangedEventArgs, status_changed_args>(
            weak_from_this(), std::move(handler), [&](auto* platform_handler, auto* token) {
                return abi()->add_SessionStatusChanged(platform_handler, token);
            });
    }
    // The token must come from the SessionStatusChanged overload above, as the two events are
    // removed through separate platform calls.
    void SessionStatusChanged(rt::event_token token) override {
        check(abi()->remove_SessionStatusChanged(platform_token(token)));
    }
    rt::event_token MaxPduSizeChanged(MaxPduSizeChangedHandler handler) override {
        // This event's arguments are passed on as an opaque_object, so a handler reads the new
        // size from MaxPduSize.
        return add_handler<GattSession, abi::object_type, opaque_object>(
            weak_from_this(), std::move(handler),
            [&](auto* platform_handler, auto* token) { return abi()->add_MaxPduSizeChanged(platform_handler, token); });
    }
    void MaxPduSizeChanged(rt::event_token token) override {
        check(abi()->remove_MaxPduSizeChanged(platform_token(token)));
    }

    // Closing belongs to a separate interface, so the object is queried for it first. The wrapper
    // keeps its reference, and later calls still reach the platform object.
    void Close() override { check(abi().as<abi::foundation::IClosable>()->Close()); }
};

class session_statics final : public rt::IGattSessionStatics, public wrapped_as<IGattSessionStatics> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattSession>>> FromDeviceIdAsync(
        const rt::Ref<rt::IBluetoothDeviceId>& deviceId) override {
        // The local keeps the platform id referenced until the call below has returned. A foreign
        // id object throws here, before an operation is started.
        const auto id = unwrap<abi::bluetooth::IBluetoothDeviceId>(deviceId);
        return begin<GattSession, rt::Ref<rt::IGattSession>, via<&wrap_session>>(
            [&](auto** operation) { return abi()->FromDeviceIdAsync(id.get(), operation); });
    }
};

}  // namespace

rt::Ref<rt::IGattSession> wrap_session(com_ptr<IGattSession> object) { return wrap<session>(std::move(object)); }

rt::Ref<rt::IInspectable> wrap_session_statics(com_ptr<::IInspectable> statics) {
    return wrap<session_statics>(statics.as<IGattSessionStatics>());
}

}  // namespace vwinrt
