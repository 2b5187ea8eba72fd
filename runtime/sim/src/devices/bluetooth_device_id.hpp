// The BluetoothDeviceId fake: a device's id text.
#pragma once

#include <vostrel_rt/bluetooth.hpp>

#include "core/faults.hpp"
#include "core/record.hpp"

namespace sim {

// Presents a device id string through the runtime's BluetoothDeviceId interface. The text is fixed
// at construction, and each read goes through enter before returning it.
inline constexpr char kBluetoothDeviceIdClass[] = "BluetoothDeviceId";

class BluetoothDeviceIdFake final : public rt::IBluetoothDeviceId, Tracked<kBluetoothDeviceIdClass> {
public:
    explicit BluetoothDeviceIdFake(rt::hstring id) : id_(std::move(id)) {}
    rt::hstring Id() override {
        enter("BluetoothDeviceId.Id");
        return id_;
    }

private:
    rt::hstring id_;
};

}  // namespace sim
