#include "devices.hpp"

#include <algorithm>
#include <string_view>

#include <vostrel_rt/utf8.hpp>

#include "bus.hpp"
#include "discovery.hpp"
#include "foundation.hpp"
#include "gatt.hpp"
#include "identifiers.hpp"

namespace vbz {
namespace {

// How long a lookup by address scans for a device BlueZ does not know yet.
constexpr auto kLookupScan = std::chrono::seconds(5);

std::u16string widenAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class DeviceId final : public rt::IBluetoothDeviceId {
public:
    explicit DeviceId(std::string path) : path_(std::move(path)) {}
    rt::hstring Id() override { return widenAscii(path_); }

private:
    std::string path_;
};

class LeDevice final : public rt::IBluetoothLEDevice, public std::enable_shared_from_this<LeDevice> {
public:
    LeDevice(std::string path, uint64_t address) : path_(std::move(path)), address_(address) {}

    uint64_t BluetoothAddress() override { return address_; }
    rt::hstring DeviceId() override { return widenAscii(path_); }
    rt::Ref<rt::IBluetoothDeviceId> BluetoothDeviceId() override { return deviceIdOf(path_); }

    // BlueZ offers no request for preferred connection parameters; the
    // library asks only where the version test passes, which it never does
    // here.
    rt::Ref<rt::IBluetoothLEPreferredConnectionParametersRequest> RequestPreferredConnectionParameters(
        const rt::Ref<rt::IBluetoothLEPreferredConnectionParameters>&) override {
        throw rt::hresult_error(rt::hr::no_interface, u"Preferred connection parameters are not available");
    }

    // BlueZ keeps its own attribute cache and refreshes it on connection, so
    // both cache modes answer from the services it resolved.
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattDeviceServicesResult>>> GetGattServicesAsync(
        rt::BluetoothCacheMode) override {
        return completed(servicesOf(path_, shared_from_this()));
    }

    // The link belongs to the GATT session, which disconnects when closed.
    void Close() override {}

private:
    std::string path_;
    uint64_t address_;
};

class ClassicDevice final : public rt::IBluetoothDevice {
public:
    explicit ClassicDevice(uint64_t address) : address_(address) {}
    uint64_t BluetoothAddress() override { return address_; }
    void Close() override {}

private:
    uint64_t address_;
};

// Only the runtime's adapter's devices: a device that another adapter sees
// is not reachable through this one's radio.
// The device's Address while BlueZ has its object; after it has gone (the
// news of a lost link may come after that), the address its path names:
// BlueZ names a device's object "dev_" and its address, "_" for ":".
std::optional<uint64_t> addressOfDevicePath(const std::string& path) {
    if (const auto text = Bus::instance().tree().get<std::string>(path, kDevice, "Address")) return parseAddress(*text);
    constexpr std::string_view kPrefix = "/dev_";
    const auto at = path.rfind(kPrefix);
    if (at == std::string::npos) return std::nullopt;
    std::string text = path.substr(at + kPrefix.size());
    std::replace(text.begin(), text.end(), '_', ':');
    return parseAddress(text);
}

std::optional<std::string> findDevice(uint64_t address) {
    const auto adapter = bluezAdapter();
    if (!adapter) return std::nullopt;
    auto& tree = Bus::instance().tree();
    const std::string text = formatAddress(address);
    for (const auto& path : tree.pathsWith(kDevice))
        if (path.rfind(*adapter + "/", 0) == 0 && tree.get<std::string>(path, kDevice, "Address") == text) return path;
    return std::nullopt;
}

// A device that has not been seen since bluetoothd started has no object
// yet: scan briefly for it, as connecting by address on the platform finds
// a device that is advertising.
std::optional<std::string> discoverDevice(uint64_t address) {
    const auto adapter = bluezAdapter();
    auto& tree = Bus::instance().tree();
    if (!adapter || !tree.get<bool>(*adapter, kAdapter, "Powered").value_or(false)) return std::nullopt;
    try {
        Discovery::instance().acquire(*adapter);
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
    tree.waitUntil([address] { return findDevice(address).has_value(); }, kLookupScan);
    Discovery::instance().release(*adapter);
    return findDevice(address);
}

class LeDeviceStatics final : public rt::IBluetoothLEDeviceStatics {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothLEDevice>>> FromBluetoothAddressAsync(uint64_t address) override {
        if (!Bus::instance().available()) return completed(rt::Ref<rt::IBluetoothLEDevice>{});
        auto path = findDevice(address);
        if (!path) path = discoverDevice(address);
        return completed(path ? leDeviceAt(*path, address) : rt::Ref<rt::IBluetoothLEDevice>{});
    }
};

class ClassicDeviceStatics final : public rt::IBluetoothDeviceStatics {
public:
    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IBluetoothDevice>>> FromIdAsync(const rt::hstring& deviceId) override {
        const std::string path = rt::toUtf8(deviceId);
        const auto address = addressOfDevicePath(path);
        if (!address) return completed(rt::Ref<rt::IBluetoothDevice>{});
        return completed(rt::Ref<rt::IBluetoothDevice>(std::make_shared<ClassicDevice>(*address)));
    }
};

class ConnectionParameters final : public rt::IBluetoothLEPreferredConnectionParameters {};

class ConnectionParametersStatics final : public rt::IBluetoothLEPreferredConnectionParametersStatics {
public:
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> ThroughputOptimized() override { return make(); }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> Balanced() override { return make(); }
    rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> PowerOptimized() override { return make(); }

private:
    static rt::Ref<rt::IBluetoothLEPreferredConnectionParameters> make() {
        return std::make_shared<ConnectionParameters>();
    }
};

}  // namespace

rt::Ref<rt::IBluetoothLEDevice> leDeviceAt(const std::string& path, uint64_t address) {
    return std::make_shared<LeDevice>(path, address);
}

rt::Ref<rt::IBluetoothDeviceId> deviceIdOf(const std::string& path) { return std::make_shared<DeviceId>(path); }

rt::Ref<rt::IInspectable> leDeviceStatics() { return std::make_shared<LeDeviceStatics>(); }
rt::Ref<rt::IInspectable> classicDeviceStatics() { return std::make_shared<ClassicDeviceStatics>(); }
rt::Ref<rt::IInspectable> preferredConnectionParametersStatics() {
    return std::make_shared<ConnectionParametersStatics>();
}

}  // namespace vbz
