// The stories' world on the simulated runtime: the default world with one
// more device, shaped as the BlueZ model's sensor, and the verbs as the
// simulated runtime's controls.
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/gatt.hpp>
#include <vostrel_sim/radios.hpp>

#include "stories/story_world.hpp"

namespace stories {
namespace {

// The same address as in kSensorJson, where it is written as hex text; the two must change
// together, or the stories would address a device the world doesn't hold.
constexpr uint64_t kSensor = 0xC0FFEE000001;
constexpr const char* kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";
constexpr const char* kMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
constexpr const char* kBattery = "0000180f-0000-1000-8000-00805f9b34fb";
constexpr const char* kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";
constexpr const char* kEcho = "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01";
constexpr const char* kEchoIn = "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01";

// The short UUIDs stand for the full ones above: 180D is 0000180d-0000-1000-8000-00805f9b34fb, the
// text in kHeartRate. With a maxPduSize of 23, a story that writes two PDUs' worth of data sends
// 46 bytes, which must arrive in more than one chunk.
const char* const kSensorJson = R"({
  "name": "Story Sensor", "address": "0x0000C0FFEE000001", "maxPduSize": 23,
  "services": [
    {"uuid": "180D", "characteristics": [{"uuid": "2A37", "properties": ["Notify"], "value": "00:48"}]},
    {"uuid": "180F", "characteristics": [{"uuid": "2A19", "properties": ["Read"], "value": "5A"}]},
    {"uuid": "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01", "characteristics": [
      {"uuid": "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01", "properties": ["Write"]}]}
  ]})";

// Finds the radio by kind, so the result doesn't depend on the order in which the world lists its
// radios. The index is what setRadioState takes.
uint32_t bluetoothRadio() {
    const auto radios = vsim::radios();
    for (uint32_t i = 0; i < radios.size(); ++i)
        if (radios[i].kind == static_cast<int32_t>(rt::RadioKind::Bluetooth)) return i;
    // Throwing makes a world without such a radio fail the story at once, instead of switching
    // some other radio.
    throw std::logic_error("the world has no Bluetooth radio");
}

// Holds no state of its own: each verb acts directly on the simulated runtime, so reset() has only
// that runtime to put back.
class SimWorld final : public StoryWorld {
public:
    // Starts from a newly parsed default world each time, so the sensor is added once however many
    // stories have run. Faults are cleared as well, since a story may end before the read it set
    // up to fail.
    void reset() override {
        auto world = nlohmann::json::parse(vsim::defaultWorldJson());
        world["devices"].push_back(nlohmann::json::parse(kSensorJson));
        vsim::loadWorldJson(world.dump());
        vsim::clearFaults();
    }

    uint64_t device() const override { return kSensor; }
    Attribute notifying() const override { return {kHeartRate, kMeasurement}; }
    Attribute readable() const override { return {kBattery, kBatteryLevel}; }
    // Must equal the value "5A" given to 2A19 in kSensorJson.
    Bytes readableValue() const override { return {0x5A}; }
    Attribute writable() const override { return {kEcho, kEchoIn}; }

    void advertise() override {
        vsim::Advertisement advertisement;
        advertisement.address = kSensor;
        advertisement.rssi = -50;
        advertisement.localName = u"Story Sensor";
        vsim::injectAdvertisement(advertisement);
    }
    void notify(const Bytes& value) override { vsim::notify(kSensor, kHeartRate, kMeasurement, value); }
    void dropLink() override { vsim::linkLoss(kSensor); }
    // The story reads twice and expects just the first read to fail, so the fault must not outlast
    // one call.
    void failNextRead() override {
        vsim::injectFault("GattCharacteristic.ReadValueAsync", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    }
    void switchRadio(bool on) override {
        vsim::setRadioState(bluetoothRadio(), static_cast<int32_t>(on ? rt::RadioState::On : rt::RadioState::Off));
    }
    // One entry per chunk, not per write call: the story counts the entries and joins them in
    // order to get its data back.
    std::vector<Bytes> writesReceived() override {
        vsim::quiesce();
        std::vector<Bytes> writes;
        for (const auto& chunk : vsim::writtenChunks(kSensor, kEcho, kEchoIn)) writes.push_back(chunk.bytes);
        return writes;
    }

    // With no need refused, the story about the platform's reason for a lost link runs here
    // instead of being skipped.
    std::optional<std::string> cannot(Need) const override { return std::nullopt; }
};

}  // namespace

StoryWorld& world() {
    static SimWorld sim;
    return sim;
}

}  // namespace stories
