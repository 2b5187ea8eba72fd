// The registry's and the device-id index's storage with their locks, as the
// library's state holds them (frame/library_state.hpp); the rest of the
// library reaches them through the operations of device_registry.hpp.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <parallel_hashmap/phmap.h>

#include "connection/device_registry.hpp"

namespace vnb {

// The map with its 16 submap locks; device_registry.cpp says how every
// operation uses them.
class DeviceRegistry {
public:
    bool contains(BleAddress address);
    std::optional<DeviceEntry> snapshot(BleAddress address);
    bool inspect(BleAddress address, const std::function<void(const DeviceEntry&)>& look);
    bool insertIfAbsent(BleAddress address, const DeviceEntry& entry);
    bool update(BleAddress address, const std::function<void(DeviceEntry&)>& change);
    bool erase(BleAddress address);
    void visitAll(const std::function<void(BleAddress, const DeviceEntry&)>& visitor);

private:
    // N = 4: 2^4 = 16 submaps, each with its std::mutex.
    using Map = phmap::parallel_flat_hash_map<
        BleAddress, DeviceEntry, phmap::priv::hash_default_hash<BleAddress>, phmap::priv::hash_default_eq<BleAddress>,
        phmap::priv::Allocator<phmap::priv::Pair<const BleAddress, DeviceEntry>>, 4, std::mutex>;
    Map map_;
};

class DeviceIdIndex {
public:
    void set(const rt::hstring& deviceId, BleAddress address);
    std::optional<BleAddress> find(const rt::hstring& deviceId);
    void forget(const rt::hstring& deviceId);

private:
    std::mutex mutex_;
    std::unordered_map<rt::hstring, BleAddress> addresses_;
};

}  // namespace vnb
