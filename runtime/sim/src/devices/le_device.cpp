// Windows.Devices.Bluetooth.BluetoothLEDevice: the statics and the device
// objects. Every lookup hands out a fresh device object for the world's device.
#include <vostrel_rt/activation.hpp>

#include "core/activation.hpp"
#include "core/async_operation.hpp"
#include "core/values.hpp"
#include "devices/bluetooth_device_id.hpp"
#include "devices/closable.hpp"
#include "devices/gatt_service.hpp"
#include "devices/preferred_parameters.hpp"

namespace sim {
namespace {

// Finds a device model by address, wraps it in a device object and discovers services through that
// object. State that must outlast one object, such as whether services are cached, lives in the
// shared model, while the closed flag belongs to each device object. Discovery chooses between
// cache and device when it is called, then builds the status and service list when the operation
// runs. The device object needs setSelf before its first discovery, since the service objects are
// given that reference.
inline constexpr char kDeviceClass[] = "BluetoothLEDevice";
inline constexpr char kDeviceStaticsClass[] = "BluetoothLEDeviceStatics";
inline constexpr char kServicesResultClass[] = "GattDeviceServicesResult";

class ServicesResult final : public rt::IGattDeviceServicesResult, Tracked<kServicesResultClass> {
public:
    // The view is built once, so repeated Services() calls return the same object. After a failed
    // discovery it is an empty view, not null.
    ServicesResult(rt::GattCommunicationStatus status, std::vector<rt::Ref<rt::IGattDeviceService>> items)
        : status_(status), list_(makeVectorView(std::move(items), "GattDeviceServicesResult.Services")) {}
    rt::GattCommunicationStatus Status() override {
        enter("GattDeviceServicesResult.Status");
        return status_;
    }
    rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>> Services() override {
        enter("GattDeviceServicesResult.Services");
        return list_;
    }

private:
    rt::GattCommunicationStatus status_;
    rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>> list_;
};

class LEDeviceFake final : public rt::IBluetoothLEDevice, Tracked<kDeviceClass> {
public:
    explicit LEDeviceFake(std::shared_ptr<DeviceModel> model) : model_(std::move(model)) {}
    // Held weakly, because a strong reference to itself would keep the object alive for good.
    void setSelf(const std::shared_ptr<LEDeviceFake>& self) { self_ = self; }

    uint64_t BluetoothAddress() override {
        closed_.enterOpen("BluetoothLEDevice.BluetoothAddress");
        return model_->address;
    }
    rt::hstring DeviceId() override {
        closed_.enterOpen("BluetoothLEDevice.DeviceId");
        return model_->deviceId;
    }
    rt::Ref<rt::IBluetoothDeviceId> BluetoothDeviceId() override {
        closed_.enterOpen("BluetoothLEDevice.BluetoothDeviceId");
        if (!model_->hasBluetoothDeviceId) return nullptr;
        return std::make_shared<BluetoothDeviceIdFake>(model_->deviceId);
    }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParametersRequest> RequestPreferredConnectionParameters(
        const rt::Ref<rt::IBluetoothLEPreferredConnectionParameters>& parameters) override {
        // The name is worked out before the null check, so a null argument is entered as "none"
        // and then rejected.
        closed_.enterOpen("BluetoothLEDevice.RequestPreferredConnectionParameters",
                          preferredParametersName(parameters));
        if (!parameters) throw rt::hresult_error(rt::hr::invalid_arg, u"parameters");
        // The status is taken from the model now; changing the model later does not alter a
        // request already handed out.
        return makePreferredParametersRequest(model_->preferredParametersStatus);
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> GetGattServicesAsync(
        rt::BluetoothCacheMode cacheMode) override {
        // Checked outside the operation, so a closed device fails in the call itself. The call's
        // name and cache mode go to startAsync instead of enterOpen.
        closed_.throwIfClosed();
        // Source and latency are fixed at the call. If another discovery fills the cache before
        // this one runs, this one still answers as decided here.
        auto answer = discoveryAnswer(*model_, cacheMode, model_->servicesCached.load());
        return startAsync<rt::Ref<rt::IGattDeviceServicesResult>>(
            "BluetoothLEDevice.GetGattServicesAsync", cacheModeText(cacheMode),
            [model = model_, self = self_, answer]() -> rt::Ref<rt::IGattDeviceServicesResult> {
                // A cached answer skips discoveryStatus(), so it succeeds even while the device is
                // scripted to fail. Otherwise the status is read when the operation runs, so a
                // change made during the latency counts.
                auto status = answer.fromCache ? rt::GattCommunicationStatus::Success : model->discoveryStatus();
                std::vector<rt::Ref<rt::IGattDeviceService>> items;
                if (status == rt::GattCommunicationStatus::Success) {
                    // Set on success only: a failed first discovery leaves the cache empty, and
                    // the next Cached request goes to the device again.
                    model->servicesCached.store(true);
                    // The weak reference means a pending discovery does not keep the device object
                    // alive; lock() gives null once it has gone.
                    items = makeServiceObjects(model, self.lock());
                }
                return std::make_shared<ServicesResult>(status, std::move(items));
            },
            answer.latency);
    }
    // Closes this object only. Other device objects on the same model stay open, and the model's
    // cache is untouched.
    void Close() override {
        enter("BluetoothLEDevice.Close");
        closed_.close();
    }

private:
    std::shared_ptr<DeviceModel> model_;
    std::weak_ptr<LEDeviceFake> self_;
    ClosedFlag closed_;
};

class LEDeviceStatics final : public rt::IBluetoothLEDeviceStatics, Tracked<kDeviceStaticsClass> {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>> FromBluetoothAddressAsync(uint64_t address) override {
        // Looked up at the call, so a device added to the world during the operation is not found
        // by it. An unknown address completes with null.
        auto model = findDevice(address);
        return startAsync<rt::Ref<rt::IBluetoothLEDevice>>(
            "BluetoothLEDevice.FromBluetoothAddressAsync", "address=" + addressText(address),
            [model]() -> rt::Ref<rt::IBluetoothLEDevice> {
                if (!model) return nullptr;
                auto device = std::make_shared<LEDeviceFake>(model);
                device->setSelf(device);
                return device;
            },
            model ? model->latency() : std::chrono::microseconds(-1));
    }
};

const ClassRegistration registration{rt::class_name::BluetoothLEDevice,
                                     [] { return std::make_shared<LEDeviceStatics>(); }};

}  // namespace
}  // namespace sim
