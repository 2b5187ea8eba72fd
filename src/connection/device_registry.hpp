// The registry of connected devices, keyed by Bluetooth address, and the index
// from a device's runtime id text to its address.
#pragma once

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vostrel_rt/runtime.hpp>

namespace vnb {

using BleAddress = uint64_t;

struct ServiceEntry {
    rt::Ref<rt::IGattDeviceService> service;
    std::vector<rt::Ref<rt::IGattCharacteristic>> characteristics;
};

struct DeviceEntry {
    rt::Ref<rt::IBluetoothLEDevice> device;
    rt::Ref<rt::IGattSession> gattSession;
    std::vector<ServiceEntry> services;
    bool servicesDiscovered = false;
    rt::event_token sessionStatusChangedToken = 0;
    rt::event_token maxPduSizeChangedToken = 0;
    std::vector<rt::event_token> valueChangedTokens;
    std::vector<rt::Ref<rt::IGattCharacteristic>> watchedCharacteristics;
    // Set by the one teardown that claimed the entry, in the same locked step
    // as its snapshot; counted down once it has erased the entry. Later changes
    // are refused, so that nothing is added that the teardown would not remove.
    std::shared_ptr<std::latch> teardown;
};

// Whether `stored` is still the connection `snapshot` was taken of, and not
// being torn down: changes and answers meant for that connection apply only then.
bool isSameLiveConnection(const DeviceEntry& stored, const DeviceEntry& snapshot) noexcept;

// Appends a watched characteristic with its registration token; when it fails
// (no memory) neither list has grown, so token i stays characteristic i's.
void addWatched(DeviceEntry& entry, const rt::Ref<rt::IGattCharacteristic>& characteristic, rt::event_token token);

// The storage of both (registry_storage.hpp), and the library's own, in its
// state. Every operation works on the library's unless given another (a
// test's fresh one).
struct DeviceRegistry;
struct DeviceIdIndex;
DeviceRegistry& libraryDevices() noexcept;
DeviceIdIndex& libraryDeviceIds() noexcept;

// Every operation is safe from any thread at once.
namespace registry {

bool contains(BleAddress address, DeviceRegistry& in = libraryDevices());
// A copy of the stored entry (own references to the same runtime objects);
// nothing when the address is not stored (erased since `contains`).
std::optional<DeviceEntry> snapshot(BleAddress address, DeviceRegistry& in = libraryDevices());
// Calls `look` with the stored entry, under the registry's lock: for a short
// look that needs no copy (no runtime call, no log line, no registry call).
// False when the address is absent.
bool inspect(BleAddress address, const std::function<void(const DeviceEntry&)>& look,
             DeviceRegistry& in = libraryDevices());
// Stores a copy when the address is absent; false (and nothing changed) when present.
bool insertIfAbsent(BleAddress address, const DeviceEntry& entry, DeviceRegistry& in = libraryDevices());
// Applies `change` to the stored entry itself; false when the address is absent.
bool update(BleAddress address, const std::function<void(DeviceEntry&)>& change, DeviceRegistry& in = libraryDevices());
bool erase(BleAddress address, DeviceRegistry& in = libraryDevices());
// Calls `visitor` with every stored address and a snapshot of its entry; the
// visitor may erase the entry it is given.
void visitAll(const std::function<void(BleAddress, const DeviceEntry&)>& visitor,
              DeviceRegistry& in = libraryDevices());

}  // namespace registry

// Compiled into both variants; only the 64-bit one fills and reads it.
namespace device_id_index {
void set(const rt::hstring& deviceId, BleAddress address, DeviceIdIndex& in = libraryDeviceIds());
std::optional<BleAddress> find(const rt::hstring& deviceId, DeviceIdIndex& in = libraryDeviceIds());
// The 32-bit library, for a session whose id has no classic device: an
// earlier session's answer does not stand for it.
void forget(const rt::hstring& deviceId, DeviceIdIndex& in = libraryDeviceIds());
}  // namespace device_id_index

}  // namespace vnb
