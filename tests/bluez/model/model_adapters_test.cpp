// Several adapters, against the model: the runtime uses one, the adapter with
// the lowest index, for the radio, the scan and the lookup of devices.
#include <algorithm>

#include "model/model_fixture.hpp"

namespace model {
namespace {

constexpr uint64_t kFar = 0xC0FFEE000101;  // seen by the second adapter only
const std::string kFarPath = "/org/bluez/hci1/dev_C0_FF_EE_00_01_01";

class ModelAdaptersTest : public ModelTest {};

TEST_F(ModelAdaptersTest, TheFirstAdapterAloneIsTheRadioTheScanAndTheLookup) {
    bluezMock("AddAdapter", {"hci1", "vostrel-second"});
    bluezMock("AddDevice", {"hci1", "C0:FF:EE:00:01:01", "Far Model"});
    update("/org/bluez/hci1", "org.bluez.Adapter1", {{"Powered", sdbus::Variant(false)}});
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    advertise(kFarPath, -40);
    advertise(kBeaconPath, -50);
    // BlueZ's signals arrive in order: by the beacon's record, the runtime
    // has seen the second adapter and its device.
    std::vector<Record> records;
    ASSERT_TRUE(eventually([&] {
        for (auto& r : takeRecords()) records.push_back(r);
        return std::any_of(records.begin(), records.end(), [](const Record& r) { return r.address == kBeacon; });
    }));
    EXPECT_TRUE(std::none_of(records.begin(), records.end(), [](const Record& r) { return r.address == kFar; }));
    EXPECT_TRUE(callsOf("/org/bluez/hci1", "StartDiscovery").empty());
    EXPECT_EQ(lib().checkBluetooth(), 1);  // the second adapter is off
    EXPECT_EQ(lib().stopBLEAdvertisementWatcher(), 3);

    EXPECT_EQ(lib().connectToDevice(kFar, 0), -4);
    EXPECT_TRUE(callsOf(kFarPath, "Connect").empty());
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), 3);
}

// hci2 comes before hci10, though not in the order of their paths' text.
TEST_F(ModelAdaptersTest, AdaptersAreOrderedByTheirIndex) {
    bluezMock("AddAdapter", {"hci10", "vostrel-tenth"});
    bluezMock("AddAdapter", {"hci2", "vostrel-second"});
    update("/org/bluez/hci2", "org.bluez.Adapter1", {{"Powered", sdbus::Variant(false)}});
    bluezMock("RemoveAdapterWithDevices", {"hci0"});
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == -2; }));
    EXPECT_EQ(lib().startBluetooth(), 1);
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == 1; }));
}

}  // namespace
}  // namespace model
