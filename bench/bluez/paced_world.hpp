// The paced BlueZ world that the model (paced_bluez_model.cpp) serves and the
// benchmark (paced_bluez_bench.cpp) connects to: one powered adapter and
// numbered devices, each with one service of one notifying characteristic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace paced {

// The model that the library reaches as bluetoothd, and the same model under
// a name of its own for the bare clients: signals sent under that name never
// match the library's rule for org.bluez, so a peer's traffic costs the
// library's runtime nothing.
inline constexpr const char* kBluezName = "org.bluez";
inline constexpr const char* kPeerName = "local.paced.PeerModel";

// The model's own control, not BlueZ's: notifications flow only between
// Release and Hold (held at start), each device's schedule starting afresh
// at Release.
inline constexpr const char* kControlPath = "/local/paced";
inline constexpr const char* kControlInterface = "local.paced.Control";

inline constexpr const char* kAdapterPath = "/org/bluez/hci0";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

inline constexpr const char* kServiceUuid = "c0de0001-7a3b-4c5d-9e8f-0123456789ab";
inline constexpr const char* kCharacteristicUuid = "c0de0002-7a3b-4c5d-9e8f-0123456789ab";

inline constexpr double kRatePerDevice = 2000;  // notifications a second
inline constexpr uint32_t kValueBytes = 20;
inline constexpr int kMostDevices = 256;

inline constexpr uint64_t kFirstDevice = 0xC0DE00000001;

inline uint64_t deviceAddress(int index) { return kFirstDevice + static_cast<uint64_t>(index); }

// BlueZ's forms of an address: "C0:DE:00:00:00:01" and, in a path,
// "C0_DE_00_00_00_01".
inline std::string addressText(uint64_t address, char separator) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", unsigned((address >> 40) & 0xFF), separator,
                  unsigned((address >> 32) & 0xFF), separator, unsigned((address >> 24) & 0xFF), separator,
                  unsigned((address >> 16) & 0xFF), separator, unsigned((address >> 8) & 0xFF), separator,
                  unsigned(address & 0xFF));
    return text;
}

inline std::string devicePath(int index) {
    return std::string(kAdapterPath) + "/dev_" + addressText(deviceAddress(index), '_');
}
inline std::string servicePath(int index) { return devicePath(index) + "/service0010"; }
inline std::string characteristicPath(int index) { return servicePath(index) + "/char0011"; }

}  // namespace paced
