/*
 * Connects devices one after another through the runtime's asynchronous calls and counts the
 * notifications that arrive. Each step waits in resultOf() for the one before, so the constructor
 * returns only once every device's notifications are on. From then on the ValueChanged handler
 * raises received_, and the destructor takes the set-up down again from the entries in watched_.
 */
#include "bluez/runtime_watch.hpp"

#include <future>
#include <stdexcept>

#include <vostrel_rt/bluetooth.hpp>
#include <vostrel_rt/runtime.hpp>

#include "bluez/paced_world.hpp"

namespace paced {
namespace {

template <class T>
T resultOf(const rt::Ref<rt::IAsyncOperation<T>>& operation) {
    // The handler refers to this local promise, so the function must not return before it has run;
    // the wait sees to that.
    std::promise<void> ended;
    operation->Completed([&](rt::AsyncStatus) { ended.set_value(); });
    ended.get_future().wait();
    return operation->GetResults();
}

template <class I>
rt::Ref<I> statics(std::u16string_view className) {
    return rt::as<I>(rt::RoGetActivationFactory(className));
}

}  // namespace

RuntimeWatch::RuntimeWatch(int devices) {
    rt::CoIncrementMTAUsage();
    try {
        for (int i = 0; i < devices; ++i) watch(deviceAddress(i));
    } catch (const rt::hresult_error&) {
        throw std::runtime_error("the runtime could not connect or watch a device");
    }
}

void RuntimeWatch::watch(uint64_t address) {
    auto device = resultOf(
        statics<rt::IBluetoothLEDeviceStatics>(rt::class_name::BluetoothLEDevice)->FromBluetoothAddressAsync(address));
    if (!device) throw std::runtime_error("the runtime found no device");
    Watched watched;
    watched.session = resultOf(
        statics<rt::IGattSessionStatics>(rt::class_name::GattSession)->FromDeviceIdAsync(device->BluetoothDeviceId()));
    if (!watched.session) throw std::runtime_error("the runtime could not connect");
    auto services = resultOf(device->GetGattServicesAsync(rt::BluetoothCacheMode::Uncached))->Services();
    // Index 0 is enough, as each of the model's devices has one service with one characteristic.
    auto characteristics =
        resultOf(services->GetAt(0)->GetCharacteristicsAsync(rt::BluetoothCacheMode::Uncached))->Characteristics();
    watched.characteristic = characteristics->GetAt(0);
    // Registered before notifications are turned on below, so the first ones are counted too. The
    // handler keeps `this`, which ties it to this object's lifetime. Relaxed order is enough for a
    // count that guards no other data.
    watched.token = watched.characteristic->ValueChanged([this](const auto&, const auto& args) {
        if (args->CharacteristicValue()->Length() == kValueBytes) received_.fetch_add(1, std::memory_order_relaxed);
    });
    watched_.push_back(watched);
    const auto status = resultOf(watched.characteristic->WriteClientCharacteristicConfigurationDescriptorAsync(
        rt::GattClientCharacteristicConfigurationDescriptorValue::Notify));
    if (status != rt::GattCommunicationStatus::Success) throw std::runtime_error("the runtime could not watch");
}

RuntimeWatch::~RuntimeWatch() {
    for (auto& watched : watched_) {
        // The handler goes first, so that nothing more is counted while notifications are turned
        // off and the session is closed. The try stands inside the loop to keep one device's
        // failure from ending it.
        try {
            watched.characteristic->ValueChanged(watched.token);
            resultOf(watched.characteristic->WriteClientCharacteristicConfigurationDescriptorAsync(
                rt::GattClientCharacteristicConfigurationDescriptorValue::None));
            watched.session->Close();
        } catch (const rt::hresult_error&) {
            // Going on: every other device is still closed.
        }
    }
}

}  // namespace paced
