// Finding the characteristic: the refusals that writing, reading and
// watching share, and the points where the three differ.
#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"

namespace host {
namespace {

// Drives writing, reading and watching through the same lookups and compares their result codes,
// log lines and error events. The helpers map an export to its log tag, to a property its
// characteristic needs and to the library call, so that each test can be one loop over the three.
// A pass of a loop connects its own device, makes its calls and tears down before the next
// export's turn. The order of the enumerators matters, because one test uses their values as array
// indexes.
enum class Export { Write, Read, Watch };

const char* tagOf(Export e) {
    switch (e) {
        case Export::Write: return "NATIVE:writeCharacteristic";
        case Export::Read: return "NATIVE:readCharacteristic";
        case Export::Watch: break;
    }
    return "NATIVE:watchCharacteristicChanges";
}

// Each export against a characteristic that it accepts.
unsigned propertiesFor(Export e) { return e == Export::Write ? 8 : e == Export::Read ? 2 : 16; }

// Everything but the address and the two UUID texts is fixed to usable values, a 32-byte buffer or
// a single byte to write, so that a refusal comes from the lookup. Either text may be null, and
// the export's code is returned unchanged.
int32_t call(Export e, uint64_t address, const char* service, const char* characteristic) {
    uint8_t buffer[32];
    size_t received = 0;
    const uint8_t byte = 7;
    switch (e) {
        case Export::Write: return lib().writeCharacteristic(address, service, characteristic, &byte, 1);
        case Export::Read:
            return lib().readCharacteristic(address, service, characteristic, sizeof buffer, buffer, &received);
        case Export::Watch: break;
    }
    return lib().watchCharacteristicChanges(address, service, characteristic);
}

constexpr Export kAllExports[] = {Export::Write, Export::Read, Export::Watch};

class LookupTest : public CharacteristicsTest {
protected:
    // One service with one characteristic, carrying just the property the export needs: 8 for
    // writing, 2 for reading, 16 for watching.
    void connectFor(Export e) {
        connect({serviceJson(kTestService, {characteristicJson(kTestCharacteristic, propertiesFor(e))})});
    }
};

TEST_F(LookupTest, RefusalsHaveTheirCodesAndLines) {
    const std::string conversion = "Error (Exception) occurred during conversion of UUID {} to GUID";
    const char* unknownService = "c0de00ff-7a3b-4c5d-9e8f-0123456789ab";
    const char* unknownCharacteristic = "c0de00fe-7a3b-4c5d-9e8f-0123456789ab";
    for (Export e : kAllExports) {
        SCOPED_TRACE(tagOf(e));
        connectFor(e);
        const char* tag = tagOf(e);

        // The last group has 11 digits instead of 12, so the text fails to convert before any
        // service is looked for.
        EXPECT_EQ(call(e, kTestDevice, "c0de0001-7a3b-4c5d-9e8f-0123456789a", kTestCharacteristic), -5);
        EXPECT_TRUE(
            LogCapture::contains(0, tag, fmt::format(fmt::runtime(conversion), "c0de0001-7a3b-4c5d-9e8f-0123456789a")));
        // A null text gets the same code as one that does not convert.
        EXPECT_EQ(call(e, kTestDevice, nullptr, kTestCharacteristic), -5);

        // Well-formed, but no service of the connected device has it: -7 keeps this apart from the
        // -5 of an unreadable UUID.
        EXPECT_EQ(call(e, kTestDevice, unknownService, kTestCharacteristic), -7);
        EXPECT_TRUE(LogCapture::contains(
            0, tag, fmt::format("Service {} not found for device {:016X}", unknownService, kTestDevice)));

        // The service is right this time, so the lookup gets as far as the characteristic's text,
        // whose opening brace is closed by a parenthesis.
        EXPECT_EQ(call(e, kTestDevice, kTestService, "{c0de0002-7a3b-4c5d-9e8f-0123456789ab)"), -8);
        EXPECT_TRUE(LogCapture::contains(
            0, tag, fmt::format(fmt::runtime(conversion), "{c0de0002-7a3b-4c5d-9e8f-0123456789ab)")));
        EXPECT_EQ(call(e, kTestDevice, kTestService, nullptr), -8);

        // Emptied so that the last line under the tag can only come from the next call, not from
        // the refusals above.
        LogCapture::clear();
        EXPECT_EQ(call(e, kTestDevice, kTestService, unknownCharacteristic), -9);
        // Watching logs this refusal at level 0 and leaves out the service; writing and reading
        // log it at level 1 and name the service too.
        const LogLine notFound =
            e == Export::Watch
                ? LogLine{0, tag,
                          fmt::format("Characteristic {} not found for device {:016X}", unknownCharacteristic,
                                      kTestDevice)}
                : LogLine{1, tag,
                          fmt::format("Error (exception) obtaining characteristic {}, service {}, BLE device {:016X}",
                                      unknownCharacteristic, kTestService, kTestDevice)};
        EXPECT_EQ(LogCapture::linesWithTag(tag).back(), notFound);

        // Both UUIDs are right here, so the -4 is due to the address alone.
        EXPECT_EQ(call(e, 0x0000010203040506, kTestService, kTestCharacteristic), -4);
        // Called by hand because the loop connects again for the next export. GoogleTest calls it
        // once more after the test body, so it has to bear being repeated.
        TearDown();
    }
}

TEST_F(LookupTest, UndiscoveredServicesGiveMinus6) {
    for (Export e : kAllExports) {
        SCOPED_TRACE(tagOf(e));
        // The device does have the service, but its discovery answers Unreachable, so the result
        // is -6 and not the -7 of a service that is missing.
        connect({serviceJson(kTestService, {characteristicJson(kTestCharacteristic, propertiesFor(e))})}, 23,
                R"("discoveryStatus": "Unreachable")");
        EXPECT_EQ(call(e, kTestDevice, kTestService, kTestCharacteristic), -6);
        TearDown();
    }
}

TEST_F(LookupTest, UuidTextIsFoundInAnyAcceptedFormAndLoggedAsGiven) {
    const char* service = "{C0DE0001-7A3B-4C5D-9E8F-0123456789AB}";
    const char* characteristic = "(C0de0002-7a3B-4c5D-9E8f-0123456789aB)";
    for (Export e : kAllExports) {
        SCOPED_TRACE(tagOf(e));
        connectFor(e);
        EXPECT_EQ(call(e, kTestDevice, service, characteristic), 1);
        // The expected lines are built from the caller's own spelling, with its brackets and
        // capitals, not from the normalized constants.
        EXPECT_TRUE(
            LogCapture::contains(3, tagOf(e), fmt::format("Service {} found on device {:016X}", service, kTestDevice)));
        EXPECT_TRUE(LogCapture::contains(
            3, tagOf(e), fmt::format("Characteristic {} found on device {:016X}", characteristic, kTestDevice)));
        TearDown();
    }
}

// The same service UUID twice: only the second holds the characteristic, so
// the choice of service shows in the result.
TEST_F(LookupTest, WritingAndReadingUseTheLastMatchingServiceWatchingTheFirst) {
    for (Export e : kAllExports) {
        SCOPED_TRACE(tagOf(e));
        connect({serviceJson(kTestService, {characteristicJson(kOtherCharacteristic, propertiesFor(e))}),
                 serviceJson(kTestService, {characteristicJson(kTestCharacteristic, propertiesFor(e))})});
        // Writing and reading end up with the second service and succeed. Watching settles on the
        // first, which holds only the other characteristic, and gets -9.
        EXPECT_EQ(call(e, kTestDevice, kTestService, kTestCharacteristic), e == Export::Watch ? -9 : 1);
        // A line is logged for each match, so the count shows how far the search went: two for
        // writing and reading, one for watching.
        EXPECT_EQ(LogCapture::count(3, tagOf(e),
                                    fmt::format("Service {} found on device {:016X}", kTestService, kTestDevice)),
                  e == Export::Watch ? 1u : 2u);
        TearDown();
    }
}

TEST_F(LookupTest, AFailingServiceUuidGivesMinus100WithoutTheExportsFailureLine) {
    for (Export e : kAllExports) {
        SCOPED_TRACE(tagOf(e));
        connectFor(e);
        // The fault strikes while the services' UUIDs are being compared, before a characteristic
        // has been looked for.
        vsim::injectFault("GattDeviceService.Uuid", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
        EXPECT_EQ(call(e, kTestDevice, kTestService, kTestCharacteristic), -100);
        // No level 0 line may stand under the export's own tag; the failure shows in the -100 and
        // in the single error event.
        for (const auto& line : LogCapture::linesWithTag(tagOf(e))) EXPECT_NE(line.level, 0) << line.message;
        const auto errors = drainErrorEvents();
        EXPECT_EQ(errors.size(), 1u);
        TearDown();
    }
}

TEST_F(LookupTest, AFailingCharacteristicUuidGivesMinus100WithTheExportsFailureLine) {
    // Indexed by the value of Export, so the texts must stay in the order Write, Read, Watch.
    const char* failure[] = {"Error (exception) sending data to characteristic {}, service {}, BLE device {:016X}",
                             "Error (exception) reading data from characteristic {}, service {}, BLE device {:016X}",
                             ("Error (exception) activating callback for characteristic {}, service {}, BLE device "
                              "{:016X}")};
    for (Export e : kAllExports) {
        SCOPED_TRACE(tagOf(e));
        connectFor(e);
        // The service is found first here and the fault comes one step later, at the
        // characteristic, where the export's own failure line is expected.
        vsim::injectFault("GattCharacteristic.Uuid", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
        EXPECT_EQ(call(e, kTestDevice, kTestService, kTestCharacteristic), -100);
        EXPECT_TRUE(LogCapture::contains(
            0, tagOf(e),
            fmt::format(fmt::runtime(failure[static_cast<int>(e)]), kTestCharacteristic, kTestService, kTestDevice)));
        // Draining also empties the queue, so the next export's count starts from zero.
        const auto errors = drainErrorEvents();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].type, -2);
        TearDown();
    }
}

}  // namespace
}  // namespace host
