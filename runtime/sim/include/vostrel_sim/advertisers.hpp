// Advertisers and advertisement watchers of the simulated runtime.
//
// Advertisers send their advertisement every `interval` on the runtime's pool
// while the world holds them. Every started watcher sees every advertisement
// and passes it through the signal-strength filter that was set on it, the
// way the platform does:
//   - a device starts being reported at the first advertisement whose RSSI is
//     at least the in-range threshold (no threshold: at once);
//   - while it is in range, advertisements below the out-of-range threshold
//     are not reported; when none at or above it arrived for the out-of-range
//     timeout, the device goes out of range, which is reported once with an
//     RSSI of -127, and it must reach the in-range threshold again;
//   - a sampling interval of 0 reports every advertisement; a longer one at
//     most one per interval per device.
// Received handlers run on pool threads, concurrently for different devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vostrel_rt/bluetooth.hpp>

namespace vsim {

struct DataSection {
    uint8_t type = 0;
    std::vector<uint8_t> data;
    bool operator==(const DataSection&) const = default;
};

struct ManufacturerData {
    uint16_t company = 0;
    std::vector<uint8_t> data;
    bool operator==(const ManufacturerData&) const = default;
};

struct ServiceData {
    rt::guid uuid;
    std::vector<uint8_t> data;
    bool operator==(const ServiceData&) const = default;
};

// One advertisement as a watcher receives it. `dataSections` are exactly
// what the advertisement's DataSections list holds. Advertisers loaded from
// a world read every other field from those sections, so all of them agree;
// one given through the functions below (setAdvertisers, addAdvertiser,
// injectAdvertisement) is taken as it is given, limits and agreement
// unchecked.
struct Advertisement {
    uint64_t address = 0;
    int16_t rssi = -60;
    std::u16string localName;
    std::vector<rt::guid> serviceUuids;
    std::vector<DataSection> dataSections;
    std::optional<uint8_t> flags;
    std::optional<int8_t> txPower;
    std::vector<ManufacturerData> manufacturerData;
    std::vector<ServiceData> serviceData;
};

struct AdvertiserSpec {
    Advertisement advertisement;
    // A scripted walk: successive advertisements take successive values,
    // starting over at the end. Empty: always advertisement.rssi.
    std::vector<int16_t> rssiWalk;
    std::chrono::milliseconds interval{100};
    bool connectable = true;
};

// The advertisers of the world (the "advertisers" section).
VRT_API void setAdvertisers(std::vector<AdvertiserSpec> advertisers);
VRT_API void addAdvertiser(AdvertiserSpec advertiser);
VRT_API std::vector<AdvertiserSpec> advertisers();
// Replaces the RSSI walk of the advertiser with this address; throws
// std::invalid_argument when there is none.
VRT_API void setAdvertiserRssi(uint64_t address, std::vector<int16_t> rssiWalk);

// Hands one advertisement to every started watcher, through its filter, on a
// pool thread (vsim::quiesce() waits for it).
VRT_API void injectAdvertisement(Advertisement advertisement);
// The same `count` times, spread over `tasks` pool tasks that run at once.
VRT_API void floodAdvertisement(Advertisement advertisement, uint64_t count, unsigned tasks);

// Ends every started watcher as the platform does on its own: status
// Aborted and a Stopped event carrying `error`.
VRT_API void stopWatchers(rt::BluetoothError error);

// The out-of-range timeout when none is set on the filter (10 s to begin with).
VRT_API void setDefaultOutOfRangeTimeout(std::chrono::milliseconds timeout);

// A watcher object that is alive now, with what the library set on it.
struct WatcherInfo {
    int32_t status = 0;        // BluetoothLEAdvertisementWatcherStatus
    int32_t scanningMode = 0;  // BluetoothLEScanningMode
    bool hasSignalStrengthFilter = false;
    std::optional<int16_t> inRangeThresholdDbm;
    std::optional<int16_t> outOfRangeThresholdDbm;
    std::optional<int64_t> samplingIntervalTicks;
    std::optional<int64_t> outOfRangeTimeoutTicks;
    size_t receivedHandlers = 0;
    size_t stoppedHandlers = 0;
    uint64_t reported = 0;  // Received events raised
    uint64_t starts = 0;
};
// Every live watcher object, oldest first.
VRT_API std::vector<WatcherInfo> watchers();

// 0000XXXX-0000-1000-8000-00805f9b34fb.
VRT_API rt::guid shortUuid(uint16_t uuid16);
// Accepts the 36-character form; throws std::invalid_argument.
VRT_API rt::guid parseGuid(const std::string& text);

}  // namespace vsim
