// BlueZ's refusals as the library's codes, against the model: a method of a
// mock object is made to answer with one of BlueZ's errors.
#include <thread>

#include <fmt/format.h>

#include "model/model_fixture.hpp"

namespace model {
namespace {

constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";

struct PowerRefusal {
    const char* name;
    const char* error;
    int32_t result;  // startBluetooth: -3 denied by the system, 0 unspecified
};

class ModelPowerRefusalTest : public ModelTest, public ::testing::WithParamInterface<PowerRefusal> {};

// Powering an rfkill-blocked adapter answers Busy (older bluetoothd: Blocked).
TEST_P(ModelPowerRefusalTest, ARefusedPowerOnIsTheSystemsDenial) {
    failMethod(kAdapterPath, "org.freedesktop.DBus.Properties", "Set", "ssv", GetParam().error);
    EXPECT_EQ(lib().startBluetooth(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Errors, ModelPowerRefusalTest,
                         ::testing::Values(PowerRefusal{"Busy", "org.bluez.Error.Busy", -3},
                                           PowerRefusal{"Blocked", "org.bluez.Error.Blocked", -3},
                                           PowerRefusal{"NotPermitted", "org.bluez.Error.NotPermitted", -3},
                                           PowerRefusal{"Failed", "org.bluez.Error.Failed", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

enum class Operation { Read, Write, Watch };

struct AttributeRefusal {
    const char* name;
    Operation operation;
    const char* error;
    int32_t result;
};

class ModelAttributeRefusalTest : public ModelTest, public ::testing::WithParamInterface<AttributeRefusal> {
protected:
    int32_t attempt() {
        uint8_t buffer[16] = {};
        size_t received = 0;
        const uint8_t data[] = {1, 2, 3};
        switch (GetParam().operation) {
            case Operation::Read:
                failMethod(kBatteryLevelPath, kCharacteristic, "ReadValue", "a{sv}", GetParam().error);
                return lib().readCharacteristic(kSensor, kBattery, kBatteryLevel, sizeof buffer, buffer, &received);
            case Operation::Write:
                failMethod(kEchoInPath, kCharacteristic, "WriteValue", "aya{sv}", GetParam().error);
                return lib().writeCharacteristic(kSensor, kEcho, kEchoIn, data, sizeof data);
            case Operation::Watch:
                failMethod(kMeasurementPath, kCharacteristic, "StartNotify", "", GetParam().error);
                return lib().watchCharacteristicChanges(kSensor, kHeartRate, kHeartRateMeasurement);
        }
        return 0;
    }
};

// Another operation under way is a failure of the call (-100, with the
// library's exception lines), not an unreachable device (-1); a client
// configuration BlueZ finds improperly configured is the device's ATT
// error 0xFD (-2).
TEST_P(ModelAttributeRefusalTest, BlueZsRefusalHasItsOwnCode) {
    connectSensor();
    EXPECT_EQ(attempt(), GetParam().result);
    if (GetParam().result == -100) {
        EXPECT_EQ(host::LogCapture::linesWithTag("NATIVE:handle_exception").size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ModelAttributeRefusalTest,
    ::testing::Values(
        AttributeRefusal{"ReadInProgress", Operation::Read, "org.bluez.Error.InProgress", -100},
        AttributeRefusal{"WriteInProgress", Operation::Write, "org.bluez.Error.InProgress", -100},
        AttributeRefusal{"WatchInProgress", Operation::Watch, "org.bluez.Error.InProgress", -100},
        AttributeRefusal{"ReadImproperlyConfigured", Operation::Read, "org.bluez.Error.ImproperlyConfigured", -2},
        AttributeRefusal{"WatchImproperlyConfigured", Operation::Watch, "org.bluez.Error.ImproperlyConfigured", -2},
        AttributeRefusal{"ReadFailed", Operation::Read, "org.bluez.Error.Failed", -1}),
    [](const auto& param) { return std::string(param.param.name); });

class ModelConnectRefusalTest : public ModelTest {};

// BlueZ answers InProgress while a connect is already under way (another
// program's, or one of ours that outlived its deadline), or, as bluetoothd
// 5.66 does for its own connect still trying, Failed with the system's text
// for EALREADY; the link coming up is this connect's too.
struct UnderWayCase {
    const char* name;
    const char* error;
    const char* message;
};

class ModelConnectUnderWayTest : public ModelTest, public ::testing::WithParamInterface<UnderWayCase> {};

TEST_P(ModelConnectUnderWayTest, AConnectUnderWayIsWaitedFor) {
    replaceMethod(kSensorPath, "org.bluez.Device1", "Connect", "", "",
                  std::string("raise dbus.exceptions.DBusException('") + GetParam().message + "', name='" +
                      GetParam().error + "')");
    int32_t result = 0;
    std::thread host([&] { result = lib().connectToDevice(kSensor, 0); });
    ASSERT_TRUE(eventually([] { return callsOf(kSensorPath, "Connect").size() == 1; }));
    update(kSensorPath, "org.bluez.Device1",
           {{"Connected", sdbus::Variant(true)}, {"ServicesResolved", sdbus::Variant(true)}});
    host.join();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(lib().checkService(kSensor, kHeartRate), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModelConnectUnderWayTest,
    ::testing::Values(UnderWayCase{"InProgress", "org.bluez.Error.InProgress", "In Progress"},
                      UnderWayCase{"FailedAlready", "org.bluez.Error.Failed", "Operation already in progress"}),
    [](const ::testing::TestParamInfo<UnderWayCase>& answer) { return std::string(answer.param.name); });

TEST_F(ModelConnectRefusalTest, ARefusedConnectIsNoSession) {
    failMethod(kSensorPath, "org.bluez.Device1", "Connect", "", "org.bluez.Error.Failed");
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), -6);
}

class ModelDisconnectRefusalTest : public ModelTest {};

// The link stays up: the host hears of the failed step, while the library
// forgets the device as it always does.
TEST_F(ModelDisconnectRefusalTest, ARefusedDisconnectIsReportedAsAFailedStep) {
    connectSensor();
    failMethod(kSensorPath, "org.bluez.Device1", "Disconnect", "", "org.bluez.Error.Failed");
    EXPECT_EQ(lib().sendDisconnect(kSensor), 1);
    EXPECT_TRUE(host::LogCapture::contains(
        0, "NATIVE:sendDisconnect",
        fmt::format("Exception thrown when closing GATT Session for device {:016X}", kSensor)));
    const auto failure = awaitEvent(-2);
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&failure->bytes[8])),
              "Unknown exception in sendDisconnect (close GATT session)");
}

}  // namespace
}  // namespace model
