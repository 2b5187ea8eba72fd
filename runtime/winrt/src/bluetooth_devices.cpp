// Bluetooth devices: the LE device and its statics, its id, the preferred
// connection parameters, and the classic device (its address only).
#include "adapters.hpp"
#include "async_operation.hpp"
#include "conversions.hpp"
#include "strings.hpp"

namespace vwinrt {
namespace {

using namespace abi::bluetooth;

// Wraps the platform's Bluetooth device objects and their statics, so that callers start from a
// statics adapter, begin an asynchronous lookup and receive a device adapter as its result.
// Synchronous calls check the HRESULT and wrap what was handed out, while asynchronous ones go
// through begin, which pairs the platform operation with a converter applied in GetResults.
// Members that belong to later interface versions are reached by a query at the time of the call,
// so a system lacking one fails only there. The adapter classes are local, and the wrap functions
// at the end are the way in from elsewhere.
template <class Abi>
void close(const com_ptr<Abi>& object) {
    // Close is not on the object's own interface, so IClosable is queried first, and an object
    // without it throws no_interface. The temporary reference lasts until Close returns. Nothing
    // held by the adapter is reset, so its reference stays until the adapter goes.
    check(object.template as<abi::foundation::IClosable>()->Close());
}

class device_id final : public rt::IBluetoothDeviceId, public wrapped_as<IBluetoothDeviceId> {
public:
    using wrapped_as::wrapped_as;

    rt::hstring Id() override {
        HSTRING id = nullptr;
        check(abi()->get_Id(&id));
        return take_hstring(id);
    }
};

class preferred_parameters_request final : public rt::IBluetoothLEPreferredConnectionParametersRequest,
                                           public wrapped_as<IBluetoothLEPreferredConnectionParametersRequest> {
public:
    using wrapped_as::wrapped_as;

    rt::BluetoothLEPreferredConnectionParametersRequestStatus Status() override {
        return static_cast<rt::BluetoothLEPreferredConnectionParametersRequestStatus>(
            read<int32_t>(&platform::get_Status));
    }
    void Close() override { close(abi()); }
};

// Has no members to forward: it serves as an opaque handle. One is obtained from
// preferred_parameters_statics and given back to RequestPreferredConnectionParameters, which
// unwraps it to reach the platform object.
class preferred_parameters final : public rt::IBluetoothLEPreferredConnectionParameters,
                                   public wrapped_as<IBluetoothLEPreferredConnectionParameters> {
public:
    using wrapped_as::wrapped_as;
};

class le_device final : public rt::IBluetoothLEDevice, public wrapped_as<IBluetoothLEDevice> {
public:
    using wrapped_as::wrapped_as;

    uint64_t BluetoothAddress() override { return read<uint64_t>(&platform::get_BluetoothAddress); }
    rt::hstring DeviceId() override {
        HSTRING id = nullptr;
        check(abi()->get_DeviceId(&id));
        return take_hstring(id);
    }
    rt::Ref<rt::IBluetoothDeviceId> BluetoothDeviceId() override {
        com_ptr<IBluetoothDeviceId> id;
        // The id is on the fourth version of the device interface, not the one held here. The
        // queried reference is a temporary that lives through the whole expression, so the call is
        // made on a live pointer.
        check(abi().as<IBluetoothLEDevice4>()->get_BluetoothDeviceId(id.put()));
        return wrap_device_id(std::move(id));
    }
    // Windows 11 only: elsewhere the device does not answer IBluetoothLEDevice6
    // and this fails with E_NOINTERFACE.
    rt::Ref<rt::IBluetoothLEPreferredConnectionParametersRequest> RequestPreferredConnectionParameters(
        const rt::Ref<rt::IBluetoothLEPreferredConnectionParameters>& parameters) override {
        // Kept in a named local so the platform object stays referenced while its raw pointer is
        // passed below.
        const auto platform_parameters = unwrap<IBluetoothLEPreferredConnectionParameters>(parameters);
        com_ptr<IBluetoothLEPreferredConnectionParametersRequest> request;
        check(abi().as<IBluetoothLEDevice6>()->RequestPreferredConnectionParameters(platform_parameters.get(),
                                                                                    request.put()));
        return wrap<preferred_parameters_request>(std::move(request));
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> GetGattServicesAsync(
        rt::BluetoothCacheMode cacheMode) override {
        // Queried before begin, so a device without this interface throws no_interface before any
        // operation is started. The lambda can use device3 by reference because begin calls it at
        // once.
        const auto device3 = abi().as<IBluetoothLEDevice3>();
        // The result adapter is private to the GATT source, so the converter goes through
        // wrap_services_result instead of naming the class. It runs when GetResults is called, not
        // here.
        return begin<abi::gatt::GattDeviceServicesResult, rt::Ref<rt::IGattDeviceServicesResult>,
                     via<&wrap_services_result>>([&](auto** operation) {
            return device3->GetGattServicesWithCacheModeAsync(static_cast<int32_t>(cacheMode), operation);
        });
    }
    void Close() override { close(abi()); }
};

class le_device_statics final : public rt::IBluetoothLEDeviceStatics, public wrapped_as<IBluetoothLEDeviceStatics> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>> FromBluetoothAddressAsync(uint64_t address) override {
        // begin throws if the call fails or succeeds without handing out an operation. A failure
        // after that point shows up in the operation's ErrorCode, or as an exception from
        // GetResults.
        return begin<BluetoothLEDevice, rt::Ref<rt::IBluetoothLEDevice>, via<&wrap_le_device>>(
            [&](auto** operation) { return abi()->FromBluetoothAddressAsync(address, operation); });
    }
};

class preferred_parameters_statics final : public rt::IBluetoothLEPreferredConnectionParametersStatics,
                                           public wrapped_as<IBluetoothLEPreferredConnectionParametersStatics> {
public:
    using wrapped_as::wrapped_as;

    // The three presets differ only in which platform getter they name; the shared get does the
    // call, the check and the wrapping.
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> ThroughputOptimized() override {
        return get(&abi::bluetooth::IBluetoothLEPreferredConnectionParametersStatics::get_ThroughputOptimized);
    }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> Balanced() override {
        return get(&abi::bluetooth::IBluetoothLEPreferredConnectionParametersStatics::get_Balanced);
    }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> PowerOptimized() override {
        return get(&abi::bluetooth::IBluetoothLEPreferredConnectionParametersStatics::get_PowerOptimized);
    }

private:
    using getter = HRESULT (STDMETHODCALLTYPE abi::bluetooth::IBluetoothLEPreferredConnectionParametersStatics::*)(
        abi::bluetooth::IBluetoothLEPreferredConnectionParameters**);
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> get(getter member) {
        com_ptr<abi::bluetooth::IBluetoothLEPreferredConnectionParameters> parameters;
        // com_ptr has no ->* operator, so the raw pointer is taken first. The call is still
        // virtual and reaches the platform's implementation.
        check((abi().get()->*member)(parameters.put()));
        return wrap<preferred_parameters>(std::move(parameters));
    }
};

class classic_device final : public rt::IBluetoothDevice, public wrapped_as<IBluetoothDevice> {
public:
    using wrapped_as::wrapped_as;

    uint64_t BluetoothAddress() override { return read<uint64_t>(&platform::get_BluetoothAddress); }
    void Close() override { close(abi()); }
};

class device_statics final : public rt::IBluetoothDeviceStatics, public wrapped_as<IBluetoothDeviceStatics> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothDevice>>> FromIdAsync(const rt::hstring& deviceId) override {
        // The string must outlive the call that starts the lookup, hence a named local. It may be
        // freed on return, since a callee that needs an HSTRING for longer duplicates it.
        const owned_hstring id(deviceId);
        // The adapter class is visible here, so to_object can name it directly. It attaches to the
        // pointer from GetResults, taking over that reference instead of adding one.
        return begin<BluetoothDevice, rt::Ref<rt::IBluetoothDevice>, to_object<classic_device>>(
            [&](auto** operation) { return abi()->FromIdAsync(id.get(), operation); });
    }
};

}  // namespace

rt::Ref<rt::IBluetoothDeviceId> wrap_device_id(com_ptr<IBluetoothDeviceId> id) {
    return wrap<device_id>(std::move(id));
}
// Serves both as the converter for FromBluetoothAddressAsync and as the way a GATT service wraps
// the device it belongs to.
rt::Ref<rt::IBluetoothLEDevice> wrap_le_device(com_ptr<IBluetoothLEDevice> device) {
    return wrap<le_device>(std::move(device));
}
rt::Ref<rt::IInspectable> wrap_le_device_statics(com_ptr<::IInspectable> statics) {
    // A null or unsuitable object throws no_interface here, at wrapping, and not at the first
    // lookup. The statics adapters below behave the same way.
    return wrap<le_device_statics>(statics.as<IBluetoothLEDeviceStatics>());
}
rt::Ref<rt::IInspectable> wrap_device_statics(com_ptr<::IInspectable> statics) {
    return wrap<device_statics>(statics.as<IBluetoothDeviceStatics>());
}
rt::Ref<rt::IInspectable> wrap_preferred_parameters_statics(com_ptr<::IInspectable> statics) {
    return wrap<preferred_parameters_statics>(statics.as<IBluetoothLEPreferredConnectionParametersStatics>());
}

}  // namespace vwinrt
