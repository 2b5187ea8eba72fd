// Radio and scanning on the BlueZ runtime, against the model: the adapter's
// Powered property, discovery with the LE filter, advertisements built from
// what BlueZ reports of each device, and the watcher's stop.
#include <algorithm>

#include "model/model_fixture.hpp"

namespace model {
namespace {

class ModelRadioTest : public ModelTest {};

// The library answers 1 with the radio on and -2 with it off. The state is polled because the new
// Powered value may reach the library after stopBluetooth or startBluetooth has returned.
TEST_F(ModelRadioTest, TheAdaptersPoweredPropertyIsTheRadioState) {
    EXPECT_EQ(lib().checkBluetooth(), 1);
    EXPECT_EQ(lib().stopBluetooth(), 1);
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == -2; }));
    EXPECT_EQ(lib().startBluetooth(), 1);
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == 1; }));
}

TEST_F(ModelRadioTest, WithTheRadioOffNeitherScanNorConnectStarts) {
    update(kAdapterPath, "org.bluez.Adapter1", {{"Powered", sdbus::Variant(false)}});
    // Without this wait the two calls below could still find the radio on.
    ASSERT_TRUE(eventually([&] { return lib().checkBluetooth() == -2; }));
    EXPECT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), -2);
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), -2);
    // This covers both calls, since a connect to a device not yet known also starts a discovery of
    // its own.
    EXPECT_TRUE(callsOf(kAdapterPath, "StartDiscovery").empty());
}

class ModelScanTest : public ModelTest {};

// Starting answers 2 and stopping answers 3; the end of the scan then comes separately, as event
// 2.
TEST_F(ModelScanTest, AScanIsLeDiscoveryWithDuplicateDataAndEndsWithARequestedStop) {
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    const auto filters = callsOf(kAdapterPath, "SetDiscoveryFilter");
    ASSERT_EQ(filters.size(), 1u);
    // The first argument of the only call is the filter, a dictionary from option name to variant.
    auto filter = filters[0][0].get<std::map<std::string, sdbus::Variant>>();
    EXPECT_EQ(filter.at("Transport").get<std::string>(), "le");
    EXPECT_TRUE(filter.at("DuplicateData").get<bool>());
    EXPECT_EQ(callsOf(kAdapterPath, "StartDiscovery").size(), 1u);

    EXPECT_EQ(lib().stopBLEAdvertisementWatcher(), 3);
    const auto stopped = awaitEvent(2);
    ASSERT_TRUE(stopped);
    // Code 0 marks the stop the host asked for; a scan ended by the radio going off reports 1, in
    // event -6.
    EXPECT_EQ(host::readI32(stopped->bytes, 8), 0);
    EXPECT_EQ(callsOf(kAdapterPath, "StopDiscovery").size(), 1u);
}

// The threshold of -127 lets the advertisement at -61 through. The name and UUIDs come from the
// model's device, as the test itself changes only RSSI.
TEST_F(ModelScanTest, ARecordCarriesTheDevicesNameUuidsAndSignalStrength) {
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    advertise(kSensorPath, -61);
    const auto record = awaitRecord(kSensor);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->rssi, -61);
    EXPECT_EQ(record->name, "Pulse Model");
    // In the data section these UUIDs shrink to 16 bits, low byte first: 0000180d becomes 0d 18
    // and 0000180f becomes 0f 18.
    EXPECT_EQ(record->uuids, (std::vector<std::string>{kHeartRate, kBattery}));
    // The UUIDs as one list of 16-bit UUIDs, the name as the complete name.
    EXPECT_NE(std::find(record->sections.begin(), record->sections.end(), Section{0x03, {0x0d, 0x18, 0x0f, 0x18}}),
              record->sections.end());
    const std::string name = "Pulse Model";
    EXPECT_NE(std::find(record->sections.begin(), record->sections.end(),
                        Section{0x09, std::vector<uint8_t>(name.begin(), name.end())}),
              record->sections.end());
}

// BlueZ adds the services it resolved over a connection to the device's
// UUIDs; a record keeps those the device reported while not connected.
TEST_F(ModelScanTest, ARecordCarriesTheAdvertisedUuidsNotThoseResolvedOverAConnection) {
    connectSensor();
    // The order matters: kEcho is added while the sensor is connected, so it counts as resolved.
    // The same change after the disconnect would count as advertised, and the record would be
    // expected to carry it.
    update(kSensorPath, "org.bluez.Device1",
           {{"UUIDs", sdbus::Variant(std::vector<std::string>{kHeartRate, kBattery, kEcho})}});
    ASSERT_EQ(lib().sendDisconnect(kSensor), 1);
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    advertise(kSensorPath, -61);
    const auto record = awaitRecord(kSensor);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->uuids, (std::vector<std::string>{kHeartRate, kBattery}));
}

// The beacon's advertisement changes only its RSSI, yet the record has to carry the manufacturer
// data and transmit power the model already holds for the device.
TEST_F(ModelScanTest, ManufacturerDataAndTransmitPowerBecomeTheirDataSections) {
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    advertise(kBeaconPath, -70);
    const auto record = awaitRecord(kBeacon);
    ASSERT_TRUE(record);
    // A section matches only if both its type and all its bytes are equal; its place in the record
    // does not matter.
    const auto has = [&](const Section& s) {
        return std::find(record->sections.begin(), record->sections.end(), s) != record->sections.end();
    };
    EXPECT_TRUE(has({0xFF, {0x0B, 0x0A, 0x01, 0x02, 0x03}}));  // company 0x0A0B, little-endian first
    // The power is one signed byte: -8 is stored as 256 - 8 = 248, or 0xF8.
    EXPECT_TRUE(has({0x0A, {0xF8}}));                          // -8 dBm
}

// One advertisement of the sensor at rssi, a scan with the threshold inRange, and whether a record
// of it should reach the host.
struct ThresholdCase {
    int16_t rssi;
    int32_t inRange;
    bool reported;
};

class ModelThresholdTest : public ModelTest, public ::testing::WithParamInterface<ThresholdCase> {};

// An advertisement below the in-range threshold is held back; the beacon,
// always above it, shows that the scan itself ran.
TEST_P(ModelThresholdTest, TheInRangeThresholdDecidesWhetherADeviceIsReported) {
    const auto c = GetParam();
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", c.inRange, -128, 0), 2);
    // The sensor advertises before the beacon, so once the beacon's record has arrived, a missing
    // sensor record means it was held back and not merely late.
    advertise(kSensorPath, c.rssi);
    advertise(kBeaconPath, -20);
    std::vector<Record> records;
    ASSERT_TRUE(eventually([&] {
        // Taking records empties the host's queue, so they are gathered over all polls; the
        // sensor's may come in an earlier poll than the beacon's.
        for (auto& r : takeRecords()) records.push_back(r);
        return std::any_of(records.begin(), records.end(), [](const Record& r) { return r.address == kBeacon; });
    }));
    const bool sensorSeen =
        std::any_of(records.begin(), records.end(), [](const Record& r) { return r.address == kSensor; });
    EXPECT_EQ(sensorSeen, c.reported);
}

// The threshold is inclusive: with -70, an advertisement at -70 is reported and one at -71 is not.
INSTANTIATE_TEST_SUITE_P(Thresholds, ModelThresholdTest,
                         ::testing::Values(ThresholdCase{-60, -70, true}, ThresholdCase{-70, -70, true},
                                           ThresholdCase{-71, -70, false}, ThresholdCase{-90, -50, false}),
                         [](const auto& param) {
                             // Test names may not contain a minus sign, so both values are
                             // negated: -60 against -70 becomes Rssi60Threshold70.
                             const auto& c = param.param;
                             return "Rssi" + std::to_string(-c.rssi) + "Threshold" + std::to_string(-c.inRange);
                         });

// The host never asks for a stop here. The end comes as error event -6, not as the event 2 of a
// requested stop.
TEST_F(ModelScanTest, TheAdapterPoweringOffEndsTheScanWithAnError) {
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    update(kAdapterPath, "org.bluez.Adapter1", {{"Powered", sdbus::Variant(false)}});
    const auto stopped = awaitEvent(-6);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(host::readI32(stopped->bytes, 8), 1);  // radio not available
}

}  // namespace
}  // namespace model
