// Platform objects of one notifying characteristic, written for the tests of
// the notification handler: a device with its address, a service and a
// characteristic with their UUIDs, the value-changed arguments with their
// bytes. No runtime behind them.
#pragma once

#include <memory>
#include <utility>

#include <vostrel_rt/gatt.hpp>

#include "unit/buffer_fake.hpp"

namespace fakes {

// Stands in for the chain the notification handler can follow from a characteristic to its
// service, its device and the Bluetooth address. Each object holds the next by a shared reference
// and none points back, so keeping the characteristic keeps the whole chain alive and dropping it
// leaves no cycle. The constructors set the UUIDs, the address and the value, and the getters hand
// them back unchanged. The asynchronous operations return null instead of an operation, so code
// under test must not wait on them.
struct FakeDevice final : rt::IBluetoothLEDevice {
    explicit FakeDevice(uint64_t a) : address(a) {}
    uint64_t BluetoothAddress() override { return address; }
    rt::hstring DeviceId() override { return {}; }
    rt::Ref<rt::IBluetoothDeviceId> BluetoothDeviceId() override { return nullptr; }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParametersRequest> RequestPreferredConnectionParameters(
        const rt::Ref<rt::IBluetoothLEPreferredConnectionParameters>&) override {
        return nullptr;
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> GetGattServicesAsync(
        rt::BluetoothCacheMode) override {
        return nullptr;
    }
    // Closing changes nothing: the address can still be read afterwards.
    void Close() override {}
    uint64_t address;
};

struct FakeService final : rt::IGattDeviceService {
    FakeService(rt::guid u, rt::Ref<rt::IBluetoothLEDevice> d) : uuid(u), device(std::move(d)) {}
    rt::guid Uuid() override { return uuid; }
    rt::Ref<rt::IBluetoothLEDevice> Device() override { return device; }  // null: the device is gone
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>> GetCharacteristicsAsync(
        rt::BluetoothCacheMode) override {
        return nullptr;
    }
    void Close() override {}
    rt::guid uuid;
    rt::Ref<rt::IBluetoothLEDevice> device;
};

struct FakeCharacteristic final : rt::IGattCharacteristic {
    // A null service is accepted here and comes back from Service(), which is how a test builds a
    // characteristic without one.
    FakeCharacteristic(rt::guid u, rt::Ref<rt::IGattDeviceService> s) : uuid(u), service(std::move(s)) {}
    rt::guid Uuid() override { return uuid; }
    rt::GattCharacteristicProperties CharacteristicProperties() override { return 16; }  // Notify
    rt::Ref<rt::IGattDeviceService> Service() override { return service; }               // null: no service
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattWriteResult>>> WriteValueWithResultAsync(
        const rt::Ref<rt::IBuffer>&) override {
        return nullptr;
    }
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>> ReadValueAsync() override { return nullptr; }
    rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        rt::GattClientCharacteristicConfigurationDescriptorValue) override {
        return nullptr;
    }
    // The handler is dropped and every registration gets the same token, so this fake never raises
    // the event; a test has to pass the arguments to the handler itself.
    rt::event_token ValueChanged(ValueChangedHandler) override { return 1; }
    void ValueChanged(rt::event_token) override {}
    rt::guid uuid;
    rt::Ref<rt::IGattDeviceService> service;
};

struct FakeValueChangedArgs final : rt::IGattValueChangedEventArgs {
    // The bytes are moved into one buffer here, and every CharacteristicValue() call returns that
    // same buffer rather than a new copy.
    explicit FakeValueChangedArgs(Bytes b) : value(std::make_shared<FakeBuffer>(std::move(b))) {}
    rt::Ref<rt::IBuffer> CharacteristicValue() override { return value; }
    // A default time, so nothing tested with these arguments can depend on when the value arrived.
    rt::DateTime Timestamp() override { return {}; }
    rt::Ref<rt::IBuffer> value;
};

// A characteristic that leads to its service and on to its device.
inline rt::Ref<rt::IGattCharacteristic> characteristicOf(uint64_t address, rt::guid service, rt::guid characteristic) {
    auto device = std::make_shared<FakeDevice>(address);
    // Both UUIDs have the same type, so swapping them would still compile: the characteristic's
    // goes to the outer object, the service's to the inner one.
    return std::make_shared<FakeCharacteristic>(characteristic, std::make_shared<FakeService>(service, device));
}

}  // namespace fakes
