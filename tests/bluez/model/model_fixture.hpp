// Tests against the BlueZ model (model.py): the library loaded by name on
// the BlueZ runtime, the model put back to its first state before each test,
// and the mock's own record of the calls it received.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "support/host_library.hpp"

namespace model {

// The model's world (model.py).
inline constexpr uint64_t kSensor = 0xC0FFEE000001;
inline constexpr uint64_t kBeacon = 0xC0FFEE000002;
inline constexpr uint64_t kUnknown = 0xC0FFEE0000FF;
inline const std::string kAdapterPath = "/org/bluez/hci0";
inline const std::string kSensorPath = "/org/bluez/hci0/dev_C0_FF_EE_00_00_01";
inline const std::string kBeaconPath = "/org/bluez/hci0/dev_C0_FF_EE_00_00_02";
inline const char* const kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";
inline const char* const kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
inline const char* const kBattery = "0000180f-0000-1000-8000-00805f9b34fb";
inline const char* const kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";
inline const char* const kEcho = "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01";
inline const char* const kEchoIn = "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01";
inline const char* const kLocked = "7a1e0003-3c5d-4b8e-9f10-2b6c8d4e5f01";
inline const char* const kLockedWrite = "7a1e0004-3c5d-4b8e-9f10-2b6c8d4e5f01";
inline const std::string kMeasurementPath = kSensorPath + "/service0010/char0012";
inline const std::string kEchoInPath = kSensorPath + "/service0030/char0032";
inline const std::string kBatteryLevelPath = kSensorPath + "/service0020/char0022";
inline constexpr uint16_t kModelMtu = 23;

// The arguments of each call the mock object at `path` received for `method`.
std::vector<std::vector<sdbus::Variant>> callsOf(const std::string& path, const std::string& method);

// Sets properties of a mock object as BlueZ would change them, with the
// PropertiesChanged signal.
void update(const std::string& path, const std::string& interface, const std::map<std::string, sdbus::Variant>& values);

// Runs a command of the model (model.py) on this suite's world.
void modelCommand(const std::string& command);

// Gives a mock object's method new code (python, run by the mock); `fail`
// makes it answer with the named D-Bus error instead.
void replaceMethod(const std::string& path, const std::string& interface, const std::string& method,
                   const std::string& inSignature, const std::string& outSignature, const std::string& code);
void failMethod(const std::string& path, const std::string& interface, const std::string& method,
                const std::string& inSignature, const std::string& errorName);

// Emits a signal from the BlueZ object manager ("/"), as bluetoothd would.
void emitFromRoot(const std::string& interface, const std::string& signal, const std::string& signature,
                  const std::vector<sdbus::Variant>& arguments);

// Calls a method of the model's bluez5 template (org.bluez.Mock on "/").
void bluezMock(const std::string& method, const std::vector<std::string>& arguments);

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));

// An advertisement record as the host reads it (the record layout).
struct Section {
    uint32_t type;
    std::vector<uint8_t> data;
    bool operator==(const Section&) const = default;
};

struct Record {
    uint64_t address = 0;
    int32_t rssi = 0;
    std::string name;
    std::vector<std::string> uuids;
    std::vector<Section> sections;
};

// Every record the host can take now.
std::vector<Record> takeRecords();
// Waits for the first record of the address.
std::optional<Record> awaitRecord(uint64_t address);
// The device advertises: its RSSI changes, as BlueZ reports an advertisement.
void advertise(const std::string& path, int16_t rssi);

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const host::Exports& lib() { return host::lib(); }
    // Connects to the sensor and checks the result.
    void connectSensor();
    // Waits for an event of the type in either queue; its whole message.
    std::optional<host::EventMessage> awaitEvent(int32_t type);
    // Whether an event of the type has arrived by now, without waiting.
    bool hasSeenEvent(int32_t type);

private:
    std::vector<host::EventMessage> seen_;
};

}  // namespace model
