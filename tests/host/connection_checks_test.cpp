// checkService and checkCharacteristic: every code, UUID text forms, and
// duplicate UUIDs.
#include <gtest/gtest.h>
#include <vostrel_sim/control.hpp>

#include "support/connection_fixture.hpp"

namespace host {
namespace {

// Asks the host library whether a connected device has a service or a characteristic, and compares
// the answer code with the log line that explains it. The table-driven tests share one fixture
// with two connected devices and a cleared log, while the single tests set up faults or an extra
// device of their own. The codes also fix the order of the checks: connection and discovery come
// before the UUID texts. Ordinary negative answers must leave the error event queue empty; only an
// unexpected runtime failure reports there.
constexpr const char* kServiceTag = "NATIVE:checkService";
constexpr const char* kCharacteristicTag = "NATIVE:checkCharacteristic";
constexpr const char* kThermoService = "0000181a-0000-1000-8000-00805f9b34fb";
constexpr const char* kTemperature = "00002a6e-0000-1000-8000-00805f9b34fb";  // Read | Notify

// Connects kPulse and kThermo and leaves kEcho out, so the tables can use kEcho as the device that
// is not connected. The log is cleared last, because the tests look for lines by their text and
// those of connecting should not count.
class ChecksTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        connect(kPulse);
        connect(kThermo);
        LogCapture::clear();
    }
};

// One checkService call and its expected code. The name serves both as the test's name and as its
// printed form.
struct ServiceCase {
    const char* name;
    uint64_t address;
    const char* uuid;
    int32_t expected;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from the framework's test class, so the parameter comes in through
// the separate interface instead of TestWithParam.
class CheckService : public ChecksTest, public ::testing::WithParamInterface<ServiceCase> {};

// Each line is checked in both directions: it must be there for its code and absent for the
// others. A text that cannot be converted gives -3 and a level-0 line but no error event.
TEST_P(CheckService, Answers) {
    const auto& c = GetParam();
    EXPECT_EQ(lib().checkService(c.address, c.uuid), c.expected);
    const auto found = "Service " + std::string(c.uuid) + " found on device " + hex16(c.address);
    EXPECT_EQ(LogCapture::contains(3, kServiceTag, found), c.expected == 1) << "the text as the host passed it";
    const auto conversion = "Error (Exception) occurred during conversion of UUID " + std::string(c.uuid) + " to GUID";
    EXPECT_EQ(LogCapture::contains(0, kServiceTag, conversion), c.expected == -3);
    EXPECT_TRUE(drainErrorEvents().empty());
}

// Upper case, braces and parentheses are accepted, while the short form "180D" and a non-hex digit
// give -3. A service that only another device has is -1, just like one that no device has, and an
// unconnected device is -2. Names become part of the test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, CheckService,
                         ::testing::Values(ServiceCase{"lowerCase", kPulse, "0000180d-0000-1000-8000-00805f9b34fb", 1},
                                           ServiceCase{"upperCase", kPulse, "0000180D-0000-1000-8000-00805F9B34FB", 1},
                                           ServiceCase{"braces", kPulse, "{0000180d-0000-1000-8000-00805f9b34fb}", 1},
                                           ServiceCase{"parentheses", kPulse, "(0000180D-0000-1000-8000-00805f9b34fb)",
                                                       1},
                                           ServiceCase{"absent", kPulse, "0000180e-0000-1000-8000-00805f9b34fb", -1},
                                           ServiceCase{"otherDevicesService", kThermo, kHeartRateService, -1},
                                           ServiceCase{"shortForm", kPulse, "180D", -3},
                                           ServiceCase{"notHex", kPulse, "0000180g-0000-1000-8000-00805f9b34fb", -3},
                                           ServiceCase{"notConnected", kEcho, kHeartRateService, -2}),
                         [](const ::testing::TestParamInfo<ServiceCase>& p) { return std::string(p.param.name); });

// One checkCharacteristic call, its expected code and, where it matters, a log line that must
// appear.
struct CharacteristicCase {
    const char* name;
    uint64_t address;
    const char* service;
    const char* characteristic;
    // Zero or a negative number skips the property check. A positive number must equal the
    // characteristic's whole property value.
    int32_t property;
    int32_t expected;
    LogLine line;  // the line that tells why (empty message: none required)
};

void PrintTo(const CharacteristicCase& c, std::ostream* os) { *os << c.name; }

class CheckCharacteristic : public ChecksTest, public ::testing::WithParamInterface<CharacteristicCase> {};

// An empty message skips the log check, for cases whose code says enough. The error queue must
// stay empty for all cases, including the two with unreadable texts.
TEST_P(CheckCharacteristic, Answers) {
    const auto& c = GetParam();
    EXPECT_EQ(lib().checkCharacteristic(c.address, c.service, c.characteristic, c.property), c.expected);
    if (!c.line.message.empty()) {
        EXPECT_TRUE(LogCapture::contains(c.line.level, c.line.tag, c.line.message)) << c.line.message;
    }
    EXPECT_TRUE(drainErrorEvents().empty());
}

const std::string pulse = hex16(kPulse);
const std::string thermo = hex16(kThermo);

// The temperature characteristic has Read and Notify, 2 + 16 = 18, so asking for 16 gives -2 and
// only 18 gives 1. The codes tell apart what was wrong: -5 for a missing service, -1 for a missing
// characteristic, -6 and -7 for an unreadable service or characteristic text. A brace closed by a
// parenthesis counts as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCharacteristic,
    ::testing::Values(
        CharacteristicCase{"exactlyNotify",
                           kPulse,
                           kHeartRateService,
                           kHeartRateMeasurement,
                           16,
                           1,
                           {3, kCharacteristicTag,
                            "Characteristic " + std::string(kHeartRateMeasurement) + " found on device " + pulse}},
        CharacteristicCase{"noPropertyCheck",
                           kPulse,
                           kHeartRateService,
                           kHeartRateMeasurement,
                           0,
                           1,
                           {3, kCharacteristicTag,
                            "Discover characteristic " + std::string(kHeartRateMeasurement) + " on Service " +
                                kHeartRateService + ", BLE device 0000c47f510a3e21"}},
        CharacteristicCase{"negativePropertyIsNoCheck", kPulse, kHeartRateService, kHeartRateMeasurement, -1, 1, {}},
        CharacteristicCase{"otherProperty",
                           kPulse,
                           kHeartRateService,
                           kHeartRateMeasurement,
                           2,
                           -2,
                           {1, kCharacteristicTag,
                            "Property 2 not available for characteristic " + std::string(kHeartRateMeasurement) +
                                ", service " + kHeartRateService + ", BLE device " + pulse}},
        CharacteristicCase{"oneBitOfTwoIsNotEnough", kThermo, kThermoService, kTemperature, 16, -2, {}},
        CharacteristicCase{"bothBits", kThermo, kThermoService, kTemperature, 18, 1, {}},
        CharacteristicCase{"upperCaseTexts",
                           kPulse,
                           "0000180F-0000-1000-8000-00805F9B34FB",
                           "00002A19-0000-1000-8000-00805F9B34FB",
                           2,
                           1,
                           {}},
        CharacteristicCase{"noSuchCharacteristic",
                           kPulse,
                           kHeartRateService,
                           kBatteryLevel,
                           0,
                           -1,
                           {1, kCharacteristicTag,
                            "Characteristic " + std::string(kBatteryLevel) + " not found in service " +
                                kHeartRateService + ", BLE device " + pulse}},
        CharacteristicCase{
            "noSuchService",
            kPulse,
            kThermoService,
            kTemperature,
            0,
            -5,
            {0, kCharacteristicTag, "Service " + std::string(kThermoService) + " not found for device " + pulse}},
        CharacteristicCase{
            "badServiceText",
            kPulse,
            "180D",
            kHeartRateMeasurement,
            0,
            -6,
            {0, kCharacteristicTag, "Error (Exception) occurred during conversion of UUID 180D to GUID"}},
        CharacteristicCase{"badCharacteristicText",
                           kPulse,
                           kHeartRateService,
                           "{00002a37-0000-1000-8000-00805f9b34fb)",
                           0,
                           -7,
                           {0, kCharacteristicTag,
                            "Error (Exception) occurred during conversion of UUID "
                            "{00002a37-0000-1000-8000-00805f9b34fb) to GUID"}},
        CharacteristicCase{"notConnected", kEcho, kHeartRateService, kHeartRateMeasurement, 0, -3, {}}),
    [](const ::testing::TestParamInfo<CharacteristicCase>& p) { return std::string(p.param.name); });

// The texts are unreadable on purpose: if they were converted first, the answers would be -3 and
// -6 instead of -4. The fault has to be set before connecting, since the services are discovered
// there, and the fixture's two devices are already past that point.
TEST_F(ChecksTest, NotDiscoveredAnswersBeforeTheTextIsRead) {
    vsim::injectFault("BluetoothLEDevice.GetGattServicesAsync", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    connect(kEcho);
    EXPECT_EQ(lib().checkService(kEcho, "not a uuid"), -4);
    EXPECT_EQ(lib().checkCharacteristic(kEcho, "not a uuid", "nor this", 8), -4);
}

// Property 16 is asked for so that the comparison, and with it the failing read, takes place.
// Unlike an unreadable text, this failure gives -100 and also leaves one error event, whose text
// starts after 8 header bytes.
TEST_F(ChecksTest, AFailingPropertyReadIsCaught) {
    vsim::injectFault("GattCharacteristic.CharacteristicProperties", {});
    EXPECT_EQ(lib().checkCharacteristic(kPulse, kHeartRateService, kHeartRateMeasurement, 16), -100);
    EXPECT_TRUE(LogCapture::contains(0, kCharacteristicTag,
                                     "Error (exception) checking characteristic " + std::string(kHeartRateMeasurement) +
                                         ", service " + kHeartRateService + ", BLE device " + pulse));
    auto errors = drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
              "Unknown exception in checkCharacteristic");
}

// Two services share a UUID but hold different characteristics, 2A01 in the first and 2A02 in the
// second. checkService is content with the first match, while checkCharacteristic goes through all
// services and keeps the last, so 2A02 is found and 2A01 gives -1.
TEST_F(ChecksTest, DuplicateServicesAnswerFromTheFirstAndTheLastMatch) {
    // Must be the same address as in the JSON text below, because the device is added from the
    // text and connected by this constant.
    constexpr uint64_t kTwin = 0x0000E5E5E5E5E5E5;
    addDevices(R"([{"address": "0x0000E5E5E5E5E5E5", "services": [
        {"uuid": "1234", "characteristics": [{"uuid": "2A01", "properties": ["Read"]}]},
        {"uuid": "1234", "characteristics": [{"uuid": "2A02", "properties": ["Write"]}]}]}])");
    connect(kTwin);
    LogCapture::clear();
    const char* twinService = "00001234-0000-1000-8000-00805f9b34fb";
    EXPECT_EQ(lib().checkService(kTwin, twinService), 1);
    EXPECT_EQ(LogCapture::linesWithTag(kServiceTag).size(), 1u) << "checkService stops at the first match";
    EXPECT_EQ(lib().checkCharacteristic(kTwin, twinService, "00002a02-0000-1000-8000-00805f9b34fb", 8), 1);
    EXPECT_EQ(lib().checkCharacteristic(kTwin, twinService, "00002a01-0000-1000-8000-00805f9b34fb", 2), -1)
        << "the last matching service is used";
    // Two checkCharacteristic calls, each logging both matching services, make 4 lines.
    EXPECT_EQ(LogCapture::count(3, kCharacteristicTag,
                                "Service " + std::string(twinService) + " found on device " + hex16(kTwin)),
              4u);
}

}  // namespace
}  // namespace host
