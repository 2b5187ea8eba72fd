// BlueZ going and coming back, against the model: the system bus breaking,
// bluetoothd exiting and starting again, bluetoothd hanging. Each test puts
// the whole model back up when it ends.
#include <fmt/format.h>

#include "model/model_fixture.hpp"

namespace model {
namespace {

using std::chrono::steady_clock;

class ModelLifetimeTest : public ModelTest {
protected:
    void TearDown() override {
        ModelTest::TearDown();
        modelCommand("start");
    }

    // A connected, watched sensor and a running scan.
    void connectAndScan() {
        connectSensor();
        ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
        ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    }

    // BlueZ has gone: the link is lost, the scan ends for want of a radio,
    // and every export answers that there is no Bluetooth, at once.
    void expectNoBluetooth() {
        const auto lost = awaitEvent(-7);
        ASSERT_TRUE(lost);
        EXPECT_EQ(host::readU64(lost->bytes, 8), kSensor);
        const auto stopped = awaitEvent(-6);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(host::readI32(stopped->bytes, 8), 1);  // radio not available
        EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == -1; }));
        const auto start = steady_clock::now();
        EXPECT_EQ(lib().startBluetooth(), -1);
        EXPECT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), -1);
        EXPECT_EQ(lib().connectToDevice(kSensor, 0), -1);
        EXPECT_EQ(lib().sendDisconnect(kSensor), -1);
        EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(1));
    }
};

TEST_F(ModelLifetimeTest, TheSystemBusBreakingIsNoBluetoothAndNothingAborts) {
    connectAndScan();
    modelCommand("kill-bus");
    expectNoBluetooth();
}

TEST_F(ModelLifetimeTest, BluetoothdExitingIsNoBluetoothUntilItStartsAgain) {
    connectAndScan();
    modelCommand("stop-bluez");
    expectNoBluetooth();

    modelCommand("start-bluez");
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == 1; }));
    EXPECT_EQ(lib().connectToDevice(kSensor, 0), 3);
    EXPECT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
}

// Each Disconnect would wait for its own deadline; once bluetoothd has left
// one unanswered, and a ping too, the others fail at once.
TEST_F(ModelLifetimeTest, AHungBluetoothdHoldsCloseNativeForOneDeadlineWhateverTheDevices) {
    connectSensor();
    ASSERT_EQ(lib().connectToDevice(kBeacon, 0), 3);
    modelCommand("freeze");
    const auto start = steady_clock::now();
    lib().closeNative();
    const auto took = steady_clock::now() - start;
    modelCommand("thaw");

    EXPECT_LT(took, std::chrono::seconds(6));  // one deadline (3 s) and a ping, not one per device
    for (uint64_t address : {kSensor, kBeacon})
        EXPECT_TRUE(host::LogCapture::contains(
            0, "NATIVE:sendDisconnect",
            fmt::format("Exception thrown when closing GATT Session for device {:016X}", address)))
            << std::hex << address;
    // Answering again, bluetoothd is used again.
    EXPECT_TRUE(eventually([&] { return lib().connectToDevice(kSensor, 0) == 3; }));
}

}  // namespace
}  // namespace model
