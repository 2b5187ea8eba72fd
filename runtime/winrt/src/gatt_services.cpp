// GATT services, their characteristics, and the results of reading and
// writing them.
#include <memory>

#include "adapters.hpp"
#include "async_operation.hpp"
#include "boxed_value.hpp"
#include "event_registration.hpp"
#include "vector_view.hpp"

namespace vwinrt {
namespace {

using namespace abi::gatt;

// Wraps GATT services, characteristics and operation results, so that a caller goes from a
// services result to a service, from there to its characteristics, and on to reads, writes and
// value notifications. Two kinds of failure stay apart: a failed HRESULT becomes an exception,
// while trouble in talking to the device is returned as a status, with a protocol error where
// there is one. Asynchronous calls hand begin a converter that builds the result adapter in
// GetResults. Notifications need a characteristic adapter that is still alive, because the
// registration holds it weakly.
template <class Result>
rt::GattCommunicationStatus status_of(const com_ptr<Result>& result) {
    int32_t status = 0;
    check(result->get_Status(&status));
    return static_cast<rt::GattCommunicationStatus>(status);
}

// Shared by write results and the second version of read results, which both offer
// get_ProtocolError. A null result gives a null reference instead of an exception, which lets the
// read path pass on a failed query directly.
template <class Result>
rt::Ref<rt::IReference<uint8_t>> protocol_error_of(const com_ptr<Result>& result) {
    if (!result) return nullptr;
    com_ptr<ByteBox> error;
    check(result->get_ProtocolError(error.put()));
    return wrap<uint8_box>(std::move(error));
}

class write_result final : public rt::IGattWriteResult, public wrapped_as<IGattWriteResult> {
public:
    using wrapped_as::wrapped_as;

    rt::GattCommunicationStatus Status() override { return status_of(abi()); }
    rt::Ref<rt::IReference<uint8_t>> ProtocolError() override { return protocol_error_of(abi()); }
};

class read_result final : public rt::IGattReadResult, public wrapped_as<IGattReadResult> {
public:
    using wrapped_as::wrapped_as;

    rt::GattCommunicationStatus Status() override { return status_of(abi()); }
    rt::Ref<rt::IBuffer> Value() override {
        com_ptr<abi::streams::IBuffer> value;
        check(abi()->get_Value(value.put()));
        // Moves the reference handed out by get_Value into the buffer adapter, so the count is
        // neither raised nor dropped on the way.
        return wrap_buffer(std::move(value));
    }
    // Before Windows 10 1709 a read result has no protocol error.
    rt::Ref<rt::IReference<uint8_t>> ProtocolError() override {
        // try_as and not as: where the newer interface is missing it yields null, which
        // protocol_error_of turns into a null reference. With as, asking for the error would throw
        // on those systems.
        return protocol_error_of(abi().try_as<IGattReadResult2>());
    }
};

class value_changed_args final : public rt::IGattValueChangedEventArgs, public wrapped_as<IGattValueChangedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IBuffer> CharacteristicValue() override {
        com_ptr<abi::streams::IBuffer> value;
        check(abi()->get_CharacteristicValue(value.put()));
        return wrap_buffer(std::move(value));
    }
    rt::DateTime Timestamp() override {
        abi::foundation::DateTime::layout time{};
        check(abi()->get_Timestamp(&time));
        return rt::DateTime{time.UniversalTime};
    }
};

// Shared ownership is needed for ValueChanged, which registers with a weak reference to this
// adapter. Once the last strong reference goes, later notifications are dropped without reaching
// the handler.
class characteristic final : public rt::IGattCharacteristic,
                             public wrapped_as<IGattCharacteristic>,
                             public std::enable_shared_from_this<characteristic> {
public:
    using wrapped_as::wrapped_as;

    rt::guid Uuid() override {
        GUID uuid{};
        check(abi()->get_Uuid(&uuid));
        return surface_guid(uuid);
    }
    rt::GattCharacteristicProperties CharacteristicProperties() override {
        // The properties are a set of bits and not a single choice, so they are passed on whole.
        // Read (0x02) together with Notify (0x10) arrives as 0x12, and callers should test bits
        // instead of comparing for equality.
        return read<uint32_t>(&platform::get_CharacteristicProperties);
    }
    rt::Ref<rt::IGattDeviceService> Service() override {
        com_ptr<IGattDeviceService> service;
        // The owning service is available only from the second interface version, so this throws
        // no_interface where the characteristic does not offer it.
        check(abi().as<IGattCharacteristic2>()->get_Service(service.put()));
        return wrap_service(std::move(service));
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattWriteResult>>> WriteValueWithResultAsync(
        const rt::Ref<rt::IBuffer>& value) override {
        // Both the queried interface and the unwrapped buffer are held in locals across begin,
        // which calls the lambda before returning. A missing interface throws before anything is
        // sent.
        const auto characteristic3 = abi().as<IGattCharacteristic3>();
        const auto buffer = unwrap<abi::streams::IBuffer>(value);
        return begin<GattWriteResult, rt::Ref<rt::IGattWriteResult>, to_object<write_result>>(
            [&](auto** operation) { return characteristic3->WriteValueWithResultAsync(buffer.get(), operation); });
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>> ReadValueAsync() override {
        return begin<GattReadResult, rt::Ref<rt::IGattReadResult>, to_object<read_result>>(
            [&](auto** operation) { return abi()->ReadValueAsync(operation); });
    }
    rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        rt::GattClientCharacteristicConfigurationDescriptorValue value) override {
        // The outcome is a plain number and not an object, so to_enum only casts it and there is
        // no reference to take over. Unlike WriteValueWithResultAsync, this gives a status and no
        // protocol error.
        return begin<GattCommunicationStatus, rt::GattCommunicationStatus, to_enum<rt::GattCommunicationStatus>>(
            [&](auto** operation) {
                return abi()->WriteClientCharacteristicConfigurationDescriptorAsync(static_cast<int32_t>(value),
                                                                                    operation);
            });
    }

    // Only registers the handler; it does not ask the device to send anything. That takes a
    // separate WriteClientCharacteristicConfigurationDescriptorAsync call, best made after
    // registering so that an early notification is not missed.
    rt::event_token ValueChanged(ValueChangedHandler handler) override {
        return add_handler<GattCharacteristic, GattValueChangedEventArgs, value_changed_args>(
            weak_from_this(), std::move(handler),
            [&](auto* platform_handler, auto* token) { return abi()->add_ValueChanged(platform_handler, token); });
    }
    // Takes the token returned by the overload above for this same characteristic. Removal goes by
    // token alone, so a caller that loses it cannot unregister.
    void ValueChanged(rt::event_token token) override { check(abi()->remove_ValueChanged(platform_token(token))); }
};

using characteristic_ref = rt::Ref<rt::IGattCharacteristic>;
using characteristic_list = vector_view<CharacteristicList, characteristic_ref, to_object<characteristic>>;

class characteristics_result final : public rt::IGattCharacteristicsResult,
                                     public wrapped_as<IGattCharacteristicsResult> {
public:
    using wrapped_as::wrapped_as;

    rt::GattCommunicationStatus Status() override { return status_of(abi()); }
    // An exception here means the getter itself failed. Whether the device answered is told by
    // Status, so read that before relying on the list.
    rt::Ref<rt::IVectorView<characteristic_ref>> Characteristics() override {
        com_ptr<CharacteristicList> list;
        check(abi()->get_Characteristics(list.put()));
        return wrap<characteristic_list>(std::move(list));
    }
};

class service final : public rt::IGattDeviceService, public wrapped_as<IGattDeviceService> {
public:
    using wrapped_as::wrapped_as;

    rt::guid Uuid() override {
        GUID uuid{};
        check(abi()->get_Uuid(&uuid));
        return surface_guid(uuid);
    }
    rt::Ref<rt::IBluetoothLEDevice> Device() override {
        com_ptr<abi::bluetooth::IBluetoothLEDevice> device;
        check(abi().as<IGattDeviceService2>()->get_Device(device.put()));
        // Goes through wrap_le_device because the device adapter is private to another source
        // file.
        return wrap_le_device(std::move(device));
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>> GetCharacteristicsAsync(
        rt::BluetoothCacheMode cacheMode) override {
        // Queried ahead of begin so that a missing interface is reported as no_interface before an
        // operation exists. The local also keeps the interface referenced while the lambda runs.
        const auto service3 = abi().as<IGattDeviceService3>();
        return begin<GattCharacteristicsResult, rt::Ref<rt::IGattCharacteristicsResult>,
                     to_object<characteristics_result>>([&](auto** operation) {
            return service3->GetCharacteristicsWithCacheModeAsync(static_cast<int32_t>(cacheMode), operation);
        });
    }
    // Closes the platform service but keeps the adapter's reference to it, so the adapter still
    // points at the closed object until it is destroyed.
    void Close() override { check(abi().as<abi::foundation::IClosable>()->Close()); }
};

using service_ref = rt::Ref<rt::IGattDeviceService>;
using service_list = vector_view<ServiceList, service_ref, to_object<service>>;

class services_result final : public rt::IGattDeviceServicesResult, public wrapped_as<IGattDeviceServicesResult> {
public:
    using wrapped_as::wrapped_as;

    rt::GattCommunicationStatus Status() override { return status_of(abi()); }
    rt::Ref<rt::IVectorView<service_ref>> Services() override {
        com_ptr<ServiceList> list;
        check(abi()->get_Services(list.put()));
        // The list takes over the view's reference, and to_object<service> makes a service adapter
        // from an element's pointer, owning the reference that came with it.
        return wrap<service_list>(std::move(list));
    }
};

}  // namespace

// Has external linkage so that the LE device can name it as the converter for
// GetGattServicesAsync, while services_result itself stays local.
rt::Ref<rt::IGattDeviceServicesResult> wrap_services_result(com_ptr<IGattDeviceServicesResult> result) {
    return wrap<services_result>(std::move(result));
}
// Used by a characteristic's Service above to wrap its owner, and declared ahead of that use
// because the service class is defined only later.
rt::Ref<rt::IGattDeviceService> wrap_service(com_ptr<IGattDeviceService> object) {
    return wrap<service>(std::move(object));
}

}  // namespace vwinrt
