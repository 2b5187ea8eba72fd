// Connecting on the BlueZ runtime, against the model: Device1.Connect, the
// services BlueZ resolved, the PDU size from the characteristics' MTU, a lost
// link, disconnecting and shutting down.
#include "model/model_fixture.hpp"

namespace model {
namespace {

class ModelConnectionTest : public ModelTest {};

// Connecting gives 3 for a new link and 2 for a device that is already connected, which is why the
// second connect at the end expects 2. checkService gives 1 for a service the model has and -1 for
// one it lacks, here 0000181a.
TEST_F(ModelConnectionTest, ConnectingOpensTheLinkAndFindsTheResolvedServices) {
    connectSensor();
    EXPECT_EQ(callsOf(kSensorPath, "Connect").size(), 1u);
    EXPECT_EQ(lib().checkService(kSensor, kHeartRate), 1);
    EXPECT_EQ(lib().checkService(kSensor, kBattery), 1);
    EXPECT_EQ(lib().checkService(kSensor, kEcho), 1);
    EXPECT_EQ(lib().checkService(kSensor, "0000181a-0000-1000-8000-00805f9b34fb"), -1);
    EXPECT_EQ(lib().discoverServices(kSensor, 1), 1);
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), 2);
}

// bluetoothd was seen to answer a Connect with the link up, signal the
// services resolved, and never signal the change of Connected. The model's
// Connect does the same here.
TEST_F(ModelConnectionTest, ALinkThatComesUpUnannouncedIsFoundByAsking) {
    replaceMethod(kSensorPath, "org.bluez.Device1", "Connect", "", "",
                  "self.props['org.bluez.Device1']['Connected'] = True\n"
                  "self.props['org.bluez.Device1']['ServicesResolved'] = True\n"
                  "self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', "
                  "['org.bluez.Device1', {'ServicesResolved': dbus.Boolean(True, variant_level=1)}, []])");
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), 3);
    EXPECT_EQ(lib().checkService(kSensor, kHeartRate), 1);
    EXPECT_EQ(lib().getMaxPduSize(kSensor), 23);
}

struct PropertyCase {
    const char* name;
    const char* service;
    const char* characteristic;
    int32_t properties;  // read 2, write 8, notify 16
};

class ModelPropertiesTest : public ModelTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(ModelPropertiesTest, BlueZsFlagsAreTheCharacteristicsProperties) {
    connectSensor();
    const auto c = GetParam();
    EXPECT_EQ(lib().checkCharacteristic(kSensor, c.service, c.characteristic, c.properties), 1);
    // Bit 1 is in none of the cases, so adding it asks for a property the characteristic lacks.
    // Every requested bit has to be present: for Measurement, 16 gives 1 but 17 gives -2.
    EXPECT_EQ(lib().checkCharacteristic(kSensor, c.service, c.characteristic, c.properties | 1), -2);
}

INSTANTIATE_TEST_SUITE_P(Flags, ModelPropertiesTest,
                         ::testing::Values(PropertyCase{"Measurement", kHeartRate, kHeartRateMeasurement, 16},
                                           PropertyCase{"BatteryLevel", kBattery, kBatteryLevel, 2},
                                           PropertyCase{"EchoIn", kEcho, kEchoIn, 8},
                                           PropertyCase{"Locked", kEcho, kLocked, 2},
                                           PropertyCase{"LockedWrite", kEcho, kLockedWrite, 8}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ModelConnectionTest, TheMaximumPduIsTheMtuBlueZReports) {
    connectSensor();
    EXPECT_EQ(lib().getMaxPduSize(kSensor), kModelMtu);
}

TEST_F(ModelConnectionTest, ANewMtuIsReportedAsAPduSizeChange) {
    connectSensor();
    // The callback is activated before the MTU changes, since the test then waits for that change
    // as an event.
    ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
    update(kMeasurementPath, "org.bluez.GattCharacteristic1", {{"MTU", sdbus::Variant(uint16_t{185})}});
    const auto changed = awaitEvent(4);
    ASSERT_TRUE(changed);
    // The payload starts at byte 8 with the device address; the new size follows the address's 8
    // bytes, at byte 16.
    EXPECT_EQ(host::readU64(changed->bytes, 8), kSensor);
    EXPECT_EQ(host::readU16(changed->bytes, 16), 185);
    EXPECT_EQ(lib().getMaxPduSize(kSensor), 185);
}

TEST_F(ModelConnectionTest, AnAddressBlueZHasNeverSeenIsNoDevice) {
    EXPECT_EQ(lib().connectToDevice(kUnknown, 0), -4);
    // It looked for the device with a scan of its own, and ended it.
    EXPECT_EQ(callsOf(kAdapterPath, "StartDiscovery").size(), 1u);
    // One stop matches the one start, so a connect that fails does not leave the adapter scanning.
    EXPECT_EQ(callsOf(kAdapterPath, "StopDiscovery").size(), 1u);
}

TEST_F(ModelConnectionTest, ALinkThatDropsIsALostConnection) {
    connectSensor();
    ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
    // The link goes down from BlueZ's side: the test changes the property and does not call
    // sendDisconnect.
    update(kSensorPath, "org.bluez.Device1", {{"Connected", sdbus::Variant(false)}});
    const auto lost = awaitEvent(-7);
    ASSERT_TRUE(lost);
    EXPECT_EQ(host::readU64(lost->bytes, 8), kSensor);
    // The device is no longer registered: a new connect connects again.
    EXPECT_TRUE(eventually([&] { return lib().getMaxPduSize(kSensor) == -1; }));
    // A device still registered would give 2; the 3 shows that a new link was opened.
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), 3);
}

TEST_F(ModelConnectionTest, DisconnectingClosesTheLink) {
    connectSensor();
    EXPECT_EQ(lib().sendDisconnect(kSensor), 1);
    EXPECT_EQ(callsOf(kSensorPath, "Disconnect").size(), 1u);
    // Here -2 says that the device is not connected, whereas -1 is the answer for a connected
    // device without the service.
    EXPECT_EQ(lib().checkService(kSensor, kHeartRate), -2);
}

// bluetoothd answers Disconnect once the link is down, but its Connected
// change can reach the runtime after the answer (seen against the real
// bluetoothd): a connect at once after the disconnect must connect again, not
// take the link that is going for one that is up. The model answers and
// holds the change until the host's two calls are done, or 2 s have passed.
TEST_F(ModelConnectionTest, AConnectAtOnceAfterADisconnectConnectsAgain) {
    connectSensor();
    replaceMethod(kSensorPath, "org.bluez.Device1", "Disconnect", "", "", "");
    std::atomic<bool> done{false};
    int32_t disconnected = 0;
    int32_t connected = 0;
    std::thread host([&] {
        disconnected = lib().sendDisconnect(kSensor);
        connected = lib().connectToDevice(kSensor, 0);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return callsOf(kSensorPath, "Disconnect").size() == 1; }));
    eventually([&] { return done.load(); }, std::chrono::milliseconds(2000));
    update(kSensorPath, "org.bluez.Device1",
           {{"Connected", sdbus::Variant(false)}, {"ServicesResolved", sdbus::Variant(false)}});
    host.join();
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(connected, 3);
    EXPECT_EQ(callsOf(kSensorPath, "Connect").size(), 2u);
}

TEST_F(ModelConnectionTest, CloseNativeDisconnectsEveryDevice) {
    connectSensor();
    lib().closeNative();
    EXPECT_EQ(callsOf(kSensorPath, "Disconnect").size(), 1u);
    // The library can be used again after closeNative. TearDown calls closeNative once more, after
    // this second connect.
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), 3);
}

}  // namespace
}  // namespace model
