// The registry and the device-id index.
//
// Protection: the registry is a parallel flat hash map with 16 submaps, each
// guarded by its own std::mutex (the map's own submap locks), and every
// operation is one locked call on the map. Operations on addresses in
// different submaps run in parallel. A `contains` followed by a `snapshot` or
// `update` are two calls, so an erase may come between them: `snapshot`
// therefore answers with nothing and `update` with false when the entry is
// gone, and callers take their not-connected path then. Nothing runs under a
// submap lock but copying, moving and the caller's short change; no runtime
// call, no log line and no registry call is made while one is held, and
// references of erased entries are dropped after the lock is released.
//
// The device-id index is an ordinary unordered map behind one mutex.
#include "connection/device_registry.hpp"

#include "connection/registry_storage.hpp"

namespace vnb {
namespace {

// Grows as push_back would (doubling), so that repeated appends stay cheap.
template <class T>
void reserveOneMore(std::vector<T>& list) {
    if (list.size() == list.capacity()) list.reserve(list.empty() ? 1 : 2 * list.size());
}

}  // namespace

bool isSameLiveConnection(const DeviceEntry& stored, const DeviceEntry& snapshot) noexcept {
    return !stored.teardown && stored.device == snapshot.device && stored.gattSession == snapshot.gattSession;
}

void addWatched(DeviceEntry& entry, const rt::Ref<rt::IGattCharacteristic>& characteristic, rt::event_token token) {
    // Room in both lists first: the appends after it cannot fail (a counted
    // reference and a token copy without allocating).
    reserveOneMore(entry.watchedCharacteristics);
    reserveOneMore(entry.valueChangedTokens);
    entry.watchedCharacteristics.push_back(characteristic);
    entry.valueChangedTokens.push_back(token);
}

namespace registry {

bool contains(BleAddress address, DeviceRegistry& in) {
    return in.map.if_contains(address, [](const auto&) {});
}

std::optional<DeviceEntry> snapshot(BleAddress address, DeviceRegistry& in) {
    std::optional<DeviceEntry> copy;
    in.map.if_contains(address, [&](const auto& stored) { copy.emplace(stored.second); });
    return copy;
}

bool inspect(BleAddress address, const std::function<void(const DeviceEntry&)>& look, DeviceRegistry& in) {
    return in.map.if_contains(address, [&](const auto& stored) { look(stored.second); });
}

bool insertIfAbsent(BleAddress address, const DeviceEntry& entry, DeviceRegistry& in) {
    return in.map.try_emplace_l(
        address, [](auto&) {}, entry);
}

bool update(BleAddress address, const std::function<void(DeviceEntry&)>& change, DeviceRegistry& in) {
    return in.map.modify_if(address, [&](auto& stored) { change(stored.second); });
}

bool erase(BleAddress address, DeviceRegistry& in) {
    DeviceEntry dropped;
    bool erased = in.map.erase_if(address, [&](auto& stored) {
        dropped = std::move(stored.second);
        return true;
    });
    return erased;  // `dropped` releases its references here, outside the lock
}

void visitAll(const std::function<void(BleAddress, const DeviceEntry&)>& visitor, DeviceRegistry& in) {
    // Addresses first, so that the visitor runs without a lock and may erase.
    std::vector<BleAddress> addresses;
    in.map.for_each([&](const auto& stored) { addresses.push_back(stored.first); });
    for (BleAddress address : addresses) {
        if (auto entry = snapshot(address, in)) visitor(address, *entry);
    }
}

}  // namespace registry

namespace device_id_index {

void set(const rt::hstring& deviceId, BleAddress address, DeviceIdIndex& in) {
    std::lock_guard lock(in.mutex);
    in.addresses[deviceId] = address;
}

std::optional<BleAddress> find(const rt::hstring& deviceId, DeviceIdIndex& in) {
    std::lock_guard lock(in.mutex);
    auto it = in.addresses.find(deviceId);
    if (it == in.addresses.end()) return std::nullopt;
    return it->second;
}

void forget(const rt::hstring& deviceId, DeviceIdIndex& in) {
    std::lock_guard lock(in.mutex);
    in.addresses.erase(deviceId);
}

}  // namespace device_id_index

}  // namespace vnb
