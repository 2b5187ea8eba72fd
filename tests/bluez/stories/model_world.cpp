// The stories' world on the BlueZ runtime: the BlueZ model's sensor
// (model.py), its verbs as the model's mock calls.
#include "model/model_fixture.hpp"
#include "stories/story_world.hpp"

namespace stories {
namespace {

// Backs the stories' abstract world with the BlueZ mock. Incoming happenings (an advertisement, a
// notification, a lost link, the radio switched) become changes on a mock object, a failing read
// becomes a replaced method body, and writes are read back from the mock's call record. The class
// has no fields of its own.
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

// The read fails once, as bluetoothd answers while another read is under
// way; the one after returns the value.
const std::string kReadFailingOnce =
    "if not getattr(self, 'vnb_failed_once', False):\n"
    "    self.vnb_failed_once = True\n"
    "    raise dbus.exceptions.DBusException('busy', name='org.bluez.Error.InProgress')\n"
    "ret = self.props['org.bluez.GattCharacteristic1']['Value']";

class ModelWorld final : public StoryWorld {
public:
    void reset() override { model::modelCommand("reset"); }

    uint64_t device() const override { return model::kSensor; }
    Attribute notifying() const override { return {model::kHeartRate, model::kHeartRateMeasurement}; }
    Attribute readable() const override { return {model::kBattery, model::kBatteryLevel}; }
    // Must equal the value the mock's battery level characteristic holds, since nothing in this
    // class sets it.
    Bytes readableValue() const override { return {0x5A}; }
    Attribute writable() const override { return {model::kEcho, model::kEchoIn}; }

    void advertise() override { model::advertise(model::kSensorPath, -50); }
    // BlueZ delivers a notification as a change of the characteristic's Value property, so
    // updating that property is the whole notification.
    void notify(const Bytes& value) override {
        model::update(model::kMeasurementPath, kCharacteristic, {{"Value", sdbus::Variant(value)}});
    }
    void dropLink() override {
        // Both properties fall in one update, so that the link is not shown as down with its
        // services still resolved.
        model::update(model::kSensorPath, "org.bluez.Device1",
                      {{"Connected", sdbus::Variant(false)}, {"ServicesResolved", sdbus::Variant(false)}});
    }
    void failNextRead() override {
        model::replaceMethod(model::kBatteryLevelPath, kCharacteristic, "ReadValue", "a{sv}", "ay", kReadFailingOnce);
    }
    void switchRadio(bool on) override {
        model::update(model::kAdapterPath, "org.bluez.Adapter1", {{"Powered", sdbus::Variant(on)}});
    }
    std::vector<Bytes> writesReceived() override {
        std::vector<Bytes> writes;
        // WriteValue takes the bytes first and an options dictionary second, so argument 0 is the
        // written block.
        for (const auto& call : model::callsOf(model::kEchoInPath, "WriteValue"))
            writes.push_back(call[0].get<Bytes>());
        return writes;
    }

    // An empty result means the story can run here; a text is the reason it cannot.
    std::optional<std::string> cannot(Need need) const override {
        switch (need) {
            case Need::LinkLossReason: return "BlueZ does not say why a link went down";
        }
        return std::nullopt;
    }
};

}  // namespace

StoryWorld& world() {
    static ModelWorld model;
    return model;
}

}  // namespace stories
