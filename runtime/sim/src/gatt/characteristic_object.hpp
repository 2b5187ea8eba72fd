// The GattCharacteristic runtime object: one per characteristic per
// discovery, all of them in front of the same world-side state.
#pragma once

#include <memory>

#include <vostrel_rt/gatt.hpp>

#include "core/event_source.hpp"
#include "gatt/characteristic.hpp"

namespace sim {

// inline gives the array one address in the whole program, so Tracked<kGattCharacteristicClass> is
// the same base type in every source file that includes this header.
inline constexpr char kGattCharacteristicClass[] = "GattCharacteristic";

// enable_shared_from_this serves deliver, which hands the object to its handlers as the sender;
// the object must therefore be owned by a shared_ptr.
class CharacteristicObject final : public rt::IGattCharacteristic,
                                   public std::enable_shared_from_this<CharacteristicObject>,
                                   Tracked<kGattCharacteristicClass> {
public:
    CharacteristicObject(std::shared_ptr<CharacteristicState> state, std::weak_ptr<rt::IGattDeviceService> service)
        : state_(std::move(state)), service_(std::move(service)) {}

    rt::guid Uuid() override;
    rt::GattCharacteristicProperties CharacteristicProperties() override;
    rt::Ref<rt::IGattDeviceService> Service() override;
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattWriteResult>>> WriteValueWithResultAsync(
        const rt::Ref<rt::IBuffer>& value) override;
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>> ReadValueAsync() override;
    rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        rt::GattClientCharacteristicConfigurationDescriptorValue value) override;
    rt::event_token ValueChanged(ValueChangedHandler handler) override;
    void ValueChanged(rt::event_token token) override;

    // Runs the handlers on the calling (pool) thread.
    void deliver(const rt::Ref<rt::IGattValueChangedEventArgs>& args);

private:
    // Owned, so the state stays alive as long as a client keeps this object. The state refers back
    // weakly, which avoids an ownership cycle.
    std::shared_ptr<CharacteristicState> state_;
    std::weak_ptr<rt::IGattDeviceService> service_;
    // Handlers belong to this object alone: a token must be removed through the object that issued
    // it, not through one from another discovery.
    EventSource<rt::IGattCharacteristic, rt::IGattValueChangedEventArgs> valueChanged_;
};

rt::Ref<rt::IGattValueChangedEventArgs> makeValueChangedArgs(std::vector<uint8_t> value);

}  // namespace sim
