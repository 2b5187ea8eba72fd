// Shared fixture of the connection tests: the default world's devices, a
// connected device in one line, and the check that a scenario left no
// runtime object or handler registration behind.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace host {

// The default world's devices.
inline constexpr uint64_t kPulse = 0x0000C47F510A3E21;    // heart rate, battery, device information
inline constexpr uint64_t kEcho = 0x0000E831CD449B02;     // echo service
inline constexpr uint64_t kThermo = 0x0000A4C1389F127B;   // environmental sensing
inline constexpr uint64_t kBeacon = 0x0000F12233445566;   // advertises, not connectable
inline constexpr uint64_t kNowhere = 0x0000123456789ABC;  // not in the world

inline constexpr const char* kHeartRateService = "0000180d-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kBatteryService = "0000180f-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";

// "0000C47F510A3E21"
std::string hex16(uint64_t address);
// The default world's id text of a device ("BluetoothLE#BluetoothLE00:1a:7d:da:71:0a-c4:7f:51:0a:3e:21").
std::string defaultDeviceId(uint64_t address);

// Polls both event queues on a thread of its own, as a host does, so that
// producers never wait on a full queue; keeps what it took.
class EventDrainer {
public:
    EventDrainer();
    ~EventDrainer();
    EventDrainer(const EventDrainer&) = delete;
    EventDrainer& operator=(const EventDrainer&) = delete;
    // Stops polling, takes what is left, and returns every message taken.
    std::vector<EventMessage> finish();

private:
    std::atomic<bool> stop_{false};
    std::vector<EventMessage> taken_;
    std::thread thread_;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects (first discovery with `cacheMode`) and asserts result 3;
    // `activate` also attaches the session handlers.
    void connect(uint64_t address, bool activate = false, uint8_t cacheMode = 0);
    // The default world with `devices` (JSON objects) added to its devices.
    void addDevices(const std::string& devicesJsonArray);
    // Lines logged under the tag, in order.
    static std::vector<std::string> messages(const std::string& tag);
    // Waits until `done` holds (generous deadline; fails the test otherwise).
    static void waitFor(const std::function<bool()>& done, const char* what);
};

}  // namespace host
