// An advertisement as the surface delivers it, built from what BlueZ knows
// of the device: its address, signal strength, name, UUIDs, and data
// sections (BlueZ's raw advertising data where it exposes it, the rest
// rebuilt from the properties it parsed).
#pragma once

#include <string>

#include <vostrel_rt/advertisement.hpp>

#include "property_value.hpp"

namespace vbz {

// The record of the device's Device1 properties as one signal left them.
// Null when the device has no address or no signal strength (not seen in
// this scan).
rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs> advertisementOf(const std::string& devicePath,
                                                                        const Properties& device);

}  // namespace vbz
