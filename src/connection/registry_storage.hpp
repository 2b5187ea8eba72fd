// The registry's and the device-id index's storage with their locks, as the
// library's state holds them (library/library_state.hpp); the rest of the
// library reaches them through the operations of device_registry.hpp.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <parallel_hashmap/phmap.h>

#include "connection/device_registry.hpp"

namespace vnb {

// The map with its 16 submap locks, and the index behind its mutex: storage
// only. The operations of device_registry.hpp are the one way to them, and
// device_registry.cpp says how every operation uses the locks.
struct DeviceRegistry {
    // N = 4: 2^4 = 16 submaps, each with its std::mutex.
    using Map = phmap::parallel_flat_hash_map<
        BleAddress, DeviceEntry, phmap::priv::hash_default_hash<BleAddress>, phmap::priv::hash_default_eq<BleAddress>,
        phmap::priv::Allocator<phmap::priv::Pair<const BleAddress, DeviceEntry>>, 4, std::mutex>;
    Map map;
};

struct DeviceIdIndex {
    std::mutex mutex;
    std::unordered_map<rt::hstring, BleAddress> addresses;  // guarded by mutex
};

}  // namespace vnb
