// Windows.Devices.Bluetooth.BluetoothDevice: only the lookup by device id
// and the address of what it finds.
#include <vostrel_rt/activation.hpp>

#include "core/activation.hpp"
#include "core/async_operation.hpp"
#include "devices/closable.hpp"
#include "devices/device_model.hpp"

namespace sim {
namespace {

inline constexpr char kClassicDeviceClass[] = "BluetoothDevice";
inline constexpr char kClassicStaticsClass[] = "BluetoothDeviceStatics";

class ClassicDevice final : public rt::IBluetoothDevice, Tracked<kClassicDeviceClass> {
public:
    explicit ClassicDevice(uint64_t address) : address_(address) {}
    uint64_t BluetoothAddress() override {
        closed_.enterOpen("BluetoothDevice.BluetoothAddress");
        return address_;
    }
    // Uses enter and not enterOpen, so closing an object twice is recorded twice but doesn't
    // throw.
    void Close() override {
        enter("BluetoothDevice.Close");
        closed_.close();
    }

private:
    uint64_t address_;
    ClosedFlag closed_;
};

class ClassicStatics final : public rt::IBluetoothDeviceStatics, Tracked<kClassicStaticsClass> {
public:
    // The device is looked up when the call is made, and the lambda's shared pointer keeps that
    // model alive even if the world is replaced before the operation completes. An unknown id, or
    // a device declared with "classicDevice" false, completes with a null object instead of an
    // error.
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothDevice>>> FromIdAsync(const rt::hstring& deviceId) override {
        auto model = findDeviceById(deviceId);
        return startAsync<rt::Ref<rt::IBluetoothDevice>>(
            "BluetoothDevice.FromIdAsync", narrow(deviceId),
            [model]() -> rt::Ref<rt::IBluetoothDevice> {
                if (!model || !model->classicDevice) return nullptr;
                return std::make_shared<ClassicDevice>(model->address);
            },
            model ? model->latency() : std::chrono::microseconds(-1));
    }
};

// Registers during static initialisation; the statics object itself is made when the factory is
// called.
const ClassRegistration registration{rt::class_name::BluetoothDevice,
                                     [] { return std::make_shared<ClassicStatics>(); }};

}  // namespace
}  // namespace sim
