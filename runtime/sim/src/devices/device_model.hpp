// The world side of an LE device: what the "devices" section declares (its
// address, ids, GATT database) and what changes while the world runs (the
// sessions opened on it, its PDU size, latency, discovery answers, the GATT
// cache). Runtime objects (device, session, service fakes) hold the model;
// the model holds its sessions only weakly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vostrel_rt/gatt.hpp>

#include "core/world_text.hpp"
#include "gatt/characteristic_state.hpp"

namespace sim {

class GattSessionFake;

struct ServiceModel {
    rt::guid uuid{};
    std::vector<std::shared_ptr<CharacteristicState>> characteristics;
};

class DeviceModel {
public:
    // Declared by the world, fixed while it lives.
    uint64_t address = 0;
    std::string name;
    std::u16string deviceId;
    bool hasBluetoothDeviceId = true;
    bool givesSession = true;
    bool classicDevice = true;
    bool canMaintainConnection = true;
    rt::BluetoothLEPreferredConnectionParametersRequestStatus preferredParametersStatus =
        rt::BluetoothLEPreferredConnectionParametersRequestStatus::Success;
    std::vector<ServiceModel> services;

    std::chrono::microseconds latency() const { return std::chrono::microseconds(latencyUs_.load()); }
    void setLatency(std::chrono::microseconds value) { latencyUs_.store(value.count()); }

    uint16_t maxPduSize() const { return maxPduSize_.load(); }
    // The previous value.
    uint16_t exchangeMaxPduSize(uint16_t value) { return maxPduSize_.exchange(value); }

    rt::GattCommunicationStatus discoveryStatus() const { return discoveryStatus_.load(); }
    void setDiscoveryStatus(rt::GattCommunicationStatus s) { discoveryStatus_.store(s); }
    rt::GattCommunicationStatus characteristicDiscoveryStatus() const { return characteristicStatus_.load(); }
    void setCharacteristicDiscoveryStatus(rt::GattCommunicationStatus s) { characteristicStatus_.store(s); }

    // Whether a discovery from the device has filled the system's cache.
    std::atomic<bool> servicesCached{false};
    std::atomic<bool> characteristicsCached{false};

    void addSession(const std::shared_ptr<GattSessionFake>& session);
    // Sessions obtained and neither closed nor destroyed.
    std::vector<std::shared_ptr<GattSessionFake>> openSessions();
    // True while an open session is Active: the link is up.
    bool connected();
    // Stops the characteristics' scripted activity once no session keeps the
    // link up.
    void stopActivityIfDisconnected();

private:
    std::atomic<int64_t> latencyUs_{0};
    std::atomic<uint16_t> maxPduSize_{23};
    std::atomic<rt::GattCommunicationStatus> discoveryStatus_{rt::GattCommunicationStatus::Success};
    std::atomic<rt::GattCommunicationStatus> characteristicStatus_{rt::GattCommunicationStatus::Success};
    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<GattSessionFake>> sessions_;
};

// The devices of the current world (loading the default world if none was).
std::shared_ptr<DeviceModel> findDevice(uint64_t address);
std::shared_ptr<DeviceModel> findDeviceById(const std::u16string& deviceId);
// Like findDevice; throws std::invalid_argument for an undeclared address.
std::shared_ptr<DeviceModel> requireDevice(uint64_t address);

// "0000C47F510A3E21"
std::string addressText(uint64_t address);

}  // namespace sim
