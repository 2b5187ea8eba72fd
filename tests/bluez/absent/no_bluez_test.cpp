// The BlueZ runtime where there is no BlueZ to talk to (no system bus, or a
// bus without bluetoothd): every radio question is answered as on a machine
// without Bluetooth, at once, and nothing hangs or crashes.
#include <chrono>

#include <gtest/gtest.h>

#include "support/host_library.hpp"

namespace {

TEST(NoBluezTest, TheHostGetsTheNoRadioAnswersPromptly) {
    const auto& lib = host::lib();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.checkBluetooth(), -1);
    EXPECT_EQ(lib.startBluetooth(), -1);
    EXPECT_EQ(lib.stopBluetooth(), -1);
    EXPECT_EQ(lib.startBLEAdvertisementWatcher("", -127, -128, 0), -1);
    EXPECT_EQ(lib.stopBLEAdvertisementWatcher(), 3);
    EXPECT_EQ(lib.connectToDevice(0xC0FFEE000001, 0), -1);
    EXPECT_EQ(lib.getMaxPduSize(0xC0FFEE000001), -1);
    lib.closeNative();
    // Bounded by the runtime's quick-call deadline, not by the host's patience.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

}  // namespace
