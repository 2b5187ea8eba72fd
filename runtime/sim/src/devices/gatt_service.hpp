// The GattDeviceService fake: one per service per discovery, pointing back at
// the device object that discovered it.
#pragma once

#include <memory>

#include <vostrel_rt/gatt.hpp>

#include "devices/device_model.hpp"

namespace sim {

// Fresh service objects for the model's services, in the world's order.
std::vector<rt::Ref<rt::IGattDeviceService>> makeServiceObjects(const std::shared_ptr<DeviceModel>& model,
                                                                const rt::Ref<rt::IBluetoothLEDevice>& device);

// How a discovery answers: from the cache when asked for Cached and the cache
// is filled, otherwise from the device (its scripted status, its latency).
struct DiscoveryAnswer {
    bool fromCache = false;
    std::chrono::microseconds latency{-1};
};
DiscoveryAnswer discoveryAnswer(const DeviceModel& model, rt::BluetoothCacheMode mode, bool cached);
std::string cacheModeText(rt::BluetoothCacheMode mode);

}  // namespace sim
