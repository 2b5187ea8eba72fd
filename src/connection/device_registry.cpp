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
#include "frame/library_state.hpp"

namespace vnb {
namespace {

// Grows as push_back would (doubling), so that repeated appends stay cheap.
template <class T>
void reserveOneMore(std::vector<T>& list) {
    if (list.size() == list.capacity()) list.reserve(list.empty() ? 1 : 2 * list.size());
}

DeviceRegistry& devices() { return libraryState().devices; }
DeviceIdIndex& deviceIds() { return libraryState().deviceIds; }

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

bool DeviceRegistry::contains(BleAddress address) {
    return map_.if_contains(address, [](const auto&) {});
}

std::optional<DeviceEntry> DeviceRegistry::snapshot(BleAddress address) {
    std::optional<DeviceEntry> copy;
    map_.if_contains(address, [&](const auto& stored) { copy.emplace(stored.second); });
    return copy;
}

bool DeviceRegistry::inspect(BleAddress address, const std::function<void(const DeviceEntry&)>& look) {
    return map_.if_contains(address, [&](const auto& stored) { look(stored.second); });
}

bool DeviceRegistry::insertIfAbsent(BleAddress address, const DeviceEntry& entry) {
    return map_.try_emplace_l(
        address, [](auto&) {}, entry);
}

bool DeviceRegistry::update(BleAddress address, const std::function<void(DeviceEntry&)>& change) {
    return map_.modify_if(address, [&](auto& stored) { change(stored.second); });
}

bool DeviceRegistry::erase(BleAddress address) {
    DeviceEntry dropped;
    bool erased = map_.erase_if(address, [&](auto& stored) {
        dropped = std::move(stored.second);
        return true;
    });
    return erased;  // `dropped` releases its references here, outside the lock
}

void DeviceRegistry::visitAll(const std::function<void(BleAddress, const DeviceEntry&)>& visitor) {
    // Addresses first, so that the visitor runs without a lock and may erase.
    std::vector<BleAddress> addresses;
    map_.for_each([&](const auto& stored) { addresses.push_back(stored.first); });
    for (BleAddress address : addresses) {
        if (auto entry = snapshot(address)) visitor(address, *entry);
    }
}

void DeviceIdIndex::set(const rt::hstring& deviceId, BleAddress address) {
    std::lock_guard lock(mutex_);
    addresses_[deviceId] = address;
}

std::optional<BleAddress> DeviceIdIndex::find(const rt::hstring& deviceId) {
    std::lock_guard lock(mutex_);
    auto it = addresses_.find(deviceId);
    if (it == addresses_.end()) return std::nullopt;
    return it->second;
}

void DeviceIdIndex::forget(const rt::hstring& deviceId) {
    std::lock_guard lock(mutex_);
    addresses_.erase(deviceId);
}

namespace registry {

bool contains(BleAddress address) { return devices().contains(address); }
std::optional<DeviceEntry> snapshot(BleAddress address) { return devices().snapshot(address); }
bool inspect(BleAddress address, const std::function<void(const DeviceEntry&)>& look) {
    return devices().inspect(address, look);
}
bool insertIfAbsent(BleAddress address, const DeviceEntry& entry) { return devices().insertIfAbsent(address, entry); }
bool update(BleAddress address, const std::function<void(DeviceEntry&)>& change) {
    return devices().update(address, change);
}
bool erase(BleAddress address) { return devices().erase(address); }
void visitAll(const std::function<void(BleAddress, const DeviceEntry&)>& visitor) { devices().visitAll(visitor); }

}  // namespace registry

// Compiled into both variants: the 64-bit one fills it at activation, the
// 32-bit one with the classic device's address at connect.
namespace device_id_index {

void set(const rt::hstring& deviceId, BleAddress address) { deviceIds().set(deviceId, address); }
std::optional<BleAddress> find(const rt::hstring& deviceId) { return deviceIds().find(deviceId); }
void forget(const rt::hstring& deviceId) { deviceIds().forget(deviceId); }

}  // namespace device_id_index

}  // namespace vnb
