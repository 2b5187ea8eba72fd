// Service discovery: cache modes, failing answers, partial results, repeated
// discovery, and what discovery logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>

#include "support/connection_fixture.hpp"

namespace host {
namespace {

using ::testing::Contains;

// Runs service discovery on simulated devices and judges it by return codes, by the simulator's
// record of runtime calls and by the captured log. Connecting already runs one discovery, so
// discoverServices after a connect is a further pass whose finds are added to the stored ones.
// checkService reads the stored outcome back, and sendDisconnect shows how much was stored, since
// it logs one close per stored service. A status or fault has to be set before the call it is
// meant to affect.
constexpr const char* kDiscoveryTag = "NATIVE:serviceDiscovery";

// Reads the size of the stored service list from the log. It counts matching lines in the whole
// capture, so the tests disconnect the device once before asking.
size_t closedServices(uint64_t address) {
    return LogCapture::count(3, "NATIVE:sendDisconnect", "Service closed for device " + hex16(address));
}

using DiscoveryTest = ConnectionTest;

TEST_F(DiscoveryTest, TheFirstDiscoveryUsesTheConnectsCacheMode) {
    connect(kPulse, false, 1);
    connect(kEcho, false, 0);
    auto discoveries = vsim::calls("BluetoothLEDevice.GetGattServicesAsync");
    ASSERT_EQ(discoveries.size(), 2u);
    EXPECT_EQ(discoveries[0].detail, "cacheMode=Uncached");
    EXPECT_EQ(discoveries[1].detail, "cacheMode=Cached");
    auto characteristicDiscoveries = vsim::calls("GattDeviceService.GetCharacteristicsAsync");
    // Characteristics are requested once per service: three requests for kPulse, then one for
    // kEcho. The front entry therefore belongs to the uncached connect and the back one to the
    // cached connect.
    ASSERT_EQ(characteristicDiscoveries.size(), 3u + 1u);
    EXPECT_EQ(characteristicDiscoveries.front().detail, "cacheMode=Uncached");
    EXPECT_EQ(characteristicDiscoveries.back().detail, "cacheMode=Cached");
}

TEST_F(DiscoveryTest, CachedAnswersFromTheCacheWhileTheDeviceCannot) {
    connect(kPulse, false, 1);  // fills the cache
    vsim::setDiscoveryStatus(kPulse, rt::GattCommunicationStatus::Unreachable);
    // Mode 0 is answered from what the connect stored in the cache, so the unreachable device does
    // not matter; mode 1 has to ask the device and fails.
    EXPECT_EQ(lib().discoverServices(kPulse, 0), 1);
    EXPECT_EQ(lib().discoverServices(kPulse, 1), -1);
    EXPECT_TRUE(
        LogCapture::contains(0, kDiscoveryTag, "Services of device " + hex16(kPulse) + " not available, status 1"));
}

struct FailingStatus {
    bool ofServices;  // else of the characteristics
    rt::GattCommunicationStatus status;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failure would show the struct's raw bytes.
void PrintTo(const FailingStatus& f, std::ostream* os) {
    *os << (f.ofServices ? "services " : "characteristics ") << static_cast<int32_t>(f.status);
}

class DiscoveryStatus : public DiscoveryTest, public ::testing::WithParamInterface<FailingStatus> {};

TEST_P(DiscoveryStatus, IsAFailedDiscoveryUntilTheDeviceAnswers) {
    const auto [ofServices, status] = GetParam();
    if (ofServices) {
        vsim::setDiscoveryStatus(kPulse, status);
    } else {
        vsim::setCharacteristicDiscoveryStatus(kPulse, status);
    }
    connect(kPulse, false, 1);  // connects all the same
    // -4 means that no discovery has completed, while -1 is the answer when one completed without
    // finding the service.
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), -4) << "not discovered, not 'absent'";
    EXPECT_EQ(lib().discoverServices(kPulse, 1), -1);
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), -4);
    EXPECT_TRUE(drainErrorEvents().empty()) << "an answer is not an exception";

    // Both statuses are reset because the parameter decides which of them was set above.
    vsim::setDiscoveryStatus(kPulse, rt::GattCommunicationStatus::Success);
    vsim::setCharacteristicDiscoveryStatus(kPulse, rt::GattCommunicationStatus::Success);
    EXPECT_EQ(lib().discoverServices(kPulse, 1), 1);
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, DiscoveryStatus,
                         ::testing::Values(FailingStatus{true, rt::GattCommunicationStatus::Unreachable},
                                           FailingStatus{true, rt::GattCommunicationStatus::ProtocolError},
                                           FailingStatus{true, rt::GattCommunicationStatus::AccessDenied},
                                           FailingStatus{false, rt::GattCommunicationStatus::Unreachable},
                                           FailingStatus{false, rt::GattCommunicationStatus::ProtocolError},
                                           FailingStatus{false, rt::GattCommunicationStatus::AccessDenied}));

TEST_F(DiscoveryTest, AFailingCallKeepsWhatWasFoundBefore) {
    // The second service's characteristics cannot be had: one service found.
    vsim::injectFault("GattDeviceService.GetCharacteristicsAsync", {vsim::FaultKind::Fail, rt::hr::fail, 1, 1});
    connect(kPulse);
    EXPECT_TRUE(LogCapture::contains(0, kDiscoveryTag, "Error (Exception) occurred during service discovery"));
    auto errors = drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    // The text starts after the 4-byte type and the 4-byte length, and is read up to its closing
    // zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
              "Unknown exception in serviceDiscovery");
    // One service is already stored, yet the answer is -4: an interrupted discovery does not count
    // as done.
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), -4);

    EXPECT_EQ(lib().discoverServices(kPulse, 0), 1);  // appends the full set
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), 1);
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    // One service kept from the interrupted pass plus three from the complete one gives four
    // closes.
    EXPECT_EQ(closedServices(kPulse), 1u + 3u);
}

TEST_F(DiscoveryTest, DiscoveringAgainAppends) {
    connect(kPulse);
    EXPECT_EQ(lib().discoverServices(kPulse, 1), 1);
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    // Three services from the connect and the same three again from the second pass: duplicates
    // are kept, and each entry is closed.
    EXPECT_EQ(closedServices(kPulse), 6u);
}

TEST_F(DiscoveryTest, LogsEveryServiceAndCharacteristic) {
    connect(kPulse);
    auto lines = messages(kDiscoveryTag);
    const std::string device = " for device " + hex16(kPulse);
    EXPECT_THAT(lines, Contains("Found Service 0000180d-0000-1000-8000-00805f9b34fb" + device));
    EXPECT_THAT(lines, Contains("Found Service 0000180a-0000-1000-8000-00805f9b34fb" + device));
    EXPECT_THAT(lines, Contains("Found Characteristic 00002a37-0000-1000-8000-00805f9b34fb in servic "
                                "0000180d-0000-1000-8000-00805f9b34fb" +
                                device));
    // Three service lines and four characteristic lines; the exact total also catches a line
    // logged twice.
    EXPECT_EQ(lines.size(), 3u + 4u);
}

TEST_F(DiscoveryTest, NeedsAConnectedDevice) {
    constexpr const char* kTag = "NATIVE:discoverServices";
    EXPECT_EQ(lib().discoverServices(kPulse, 0), -2);
    EXPECT_TRUE(LogCapture::contains(1, kTag, "Device " + hex16(kPulse) + " not connected"));
    connect(kPulse);
    ASSERT_EQ(lib().sendDisconnect(kPulse), 1);
    EXPECT_EQ(lib().discoverServices(kPulse, 0), -2);
}

TEST_F(DiscoveryTest, ADeviceWithoutServicesIsDiscoveredEmpty) {
    addDevices(R"([{"address": "0x0000D4D4D4D4D4D4"}])");
    connect(0x0000D4D4D4D4D4D4);
    EXPECT_EQ(lib().discoverServices(0x0000D4D4D4D4D4D4, 1), 1);
    // The empty discovery completed, so the service is absent (-1) rather than not discovered
    // (-4).
    EXPECT_EQ(lib().checkService(0x0000D4D4D4D4D4D4, kHeartRateService), -1);
}

TEST_F(DiscoveryTest, AFailingDiscoveryCallGoesThroughTheGuard) {
    connect(kPulse);
    vsim::injectFault("BluetoothLEDevice.GetGattServicesAsync", {vsim::FaultKind::Cancel});
    EXPECT_EQ(lib().discoverServices(kPulse, 1), -1);
    // A call that throws leaves one error event, whereas a failing status returns the same -1
    // without any.
    EXPECT_EQ(drainErrorEvents().size(), 1u);
    EXPECT_EQ(lib().checkService(kPulse, kHeartRateService), 1) << "what the first discovery found stays";
}

}  // namespace
}  // namespace host
