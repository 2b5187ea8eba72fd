// The BlueZ runtime's own translations, where a table of cases says more than
// the model can: error replies, UUIDs in advertising data, and the
// signal-strength gate over explicit times.
#include <gtest/gtest.h>

#include "errors.hpp"
#include "foundation.hpp"
#include "identifiers.hpp"
#include "signal_strength.hpp"

namespace vbz {
namespace {

struct ErrorCase {
    const char* name;
    const char* message;
    AttributeAccess access;
    rt::GattCommunicationStatus status;
    int protocolError;  // -1: none
};

class AttributeFailureTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AttributeFailureTest, BlueZsReplyBecomesTheStatusAndAttCode) {
    const auto c = GetParam();
    const auto failure = attributeFailure(sdbus::Error(c.name, c.message), c.access);
    EXPECT_EQ(failure.status, c.status);
    EXPECT_EQ(failure.protocolError ? int{*failure.protocolError} : -1, c.protocolError);
}

using S = rt::GattCommunicationStatus;
INSTANTIATE_TEST_SUITE_P(
    Replies, AttributeFailureTest,
    ::testing::Values(ErrorCase{"org.bluez.Error.NotPermitted", "", AttributeAccess::Read, S::ProtocolError, 0x02},
                      ErrorCase{"org.bluez.Error.NotPermitted", "", AttributeAccess::Write, S::ProtocolError, 0x03},
                      ErrorCase{"org.bluez.Error.NotAuthorized", "", AttributeAccess::Read, S::ProtocolError, 0x05},
                      ErrorCase{"org.bluez.Error.InvalidValueLength", "", AttributeAccess::Write, S::ProtocolError,
                                0x0D},
                      ErrorCase{"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e",
                                AttributeAccess::Write, S::ProtocolError, 0x0E},
                      ErrorCase{"org.bluez.Error.Failed", "Not connected", AttributeAccess::Read, S::Unreachable, -1},
                      ErrorCase{"org.freedesktop.DBus.Error.NoReply", "", AttributeAccess::Read, S::Unreachable, -1}));

TEST(PlatformFailureTest, ALinkThatIsDownIsDeviceNotConnected) {
    EXPECT_EQ(platformFailure(sdbus::Error("org.bluez.Error.NotConnected", "")).code(), rt::hr::device_not_connected);
    EXPECT_EQ(platformFailure(sdbus::Error("org.bluez.Error.Failed", "")).code(), rt::hr::fail);
}

struct UuidCase {
    const char* text;
    std::string bytes;  // little-endian, shortest form
};

class ShortestUuidTest : public ::testing::TestWithParam<UuidCase> {};

TEST_P(ShortestUuidTest, BaseUuidsShrinkToTheirShortForm) {
    const auto uuid = parseUuid(GetParam().text);
    ASSERT_TRUE(uuid);
    EXPECT_EQ(shortestUuidBytes(*uuid), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ShortestUuidTest,
    ::testing::Values(UuidCase{"0000180d-0000-1000-8000-00805f9b34fb", std::string("\x0d\x18", 2)},
                      UuidCase{"1234abcd-0000-1000-8000-00805f9b34fb", std::string("\xcd\xab\x34\x12", 4)},
                      UuidCase{"00112233-4455-6677-8899-aabbccddeeff",
                               std::string("\xff\xee\xdd\xcc\xbb\xaa\x99\x88\x77\x66\x55\x44\x33\x22\x11\x00", 16)}));

TEST(AddressTest, TextAndNumberRoundTrip) {
    EXPECT_EQ(parseAddress("C0:FF:EE:00:00:01"), 0xC0FFEE000001u);
    EXPECT_EQ(formatAddress(0xC0FFEE000001u), "C0:FF:EE:00:00:01");
    EXPECT_FALSE(parseAddress("C0:FF:EE:00:00"));
    EXPECT_FALSE(parseAddress("C0-FF-EE-00-00-01"));
}

// One advertisement of a sequence: when, how strong, and whether it passes.
struct Step {
    int ms;
    int16_t rssi;
    bool passes;
};

struct GateCase {
    const char* name;
    int16_t inRange;
    int16_t outOfRange;
    int samplingMs;
    std::vector<Step> steps;
};

class RangeGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(RangeGateTest, TheFilterSettingsDecideWhichAdvertisementsPass) {
    const auto& c = GetParam();
    auto filter = makeSignalStrengthFilter();
    filter->InRangeThresholdInDBm(box(c.inRange));
    filter->OutOfRangeThresholdInDBm(box(c.outOfRange));
    filter->SamplingInterval(box(rt::TimeSpan{int64_t{c.samplingMs} * 10000}));
    RangeGate gate(filter);
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (const auto& step : c.steps)
        EXPECT_EQ(gate.admit(1, step.rssi, start + std::chrono::milliseconds(step.ms)), step.passes)
            << "at " << step.ms << " ms, " << step.rssi << " dBm";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RangeGateTest,
    ::testing::Values(
        GateCase{"EveryAdvertisementWithoutSampling", -127, -128, 0, {{0, -90, true}, {1, -90, true}, {2, -90, true}}},
        GateCase{"EntersAtTheInRangeThreshold", -70, -80, 0, {{0, -75, false}, {1, -70, true}, {2, -75, true}}},
        GateCase{"LeavesBelowTheOutOfRangeThreshold",
                 -70,
                 -80,
                 0,
                 {{0, -60, true}, {1, -81, false}, {2, -75, false}, {3, -65, true}}},
        GateCase{"OnePerSamplingInterval",
                 -127,
                 -128,
                 100,
                 {{0, -60, true}, {50, -60, false}, {99, -60, false}, {100, -60, true}, {150, -60, false}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vbz
