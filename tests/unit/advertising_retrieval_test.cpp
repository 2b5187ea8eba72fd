// The single retrieval when building its texts fails: reported, answered 0,
// and the record is consumed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VostrelNativeBLE.h"
#include "advertising/advertisement_capture.hpp"
#include "advertising/advertisement_retrieval.hpp"
#include "events/queues.hpp"
#include "unit/advertising_fakes.hpp"
#include "unit/frame_allocation_failure.hpp"

namespace {

// The lines of one test, as "level tag message".
std::vector<std::string> loggedLines;

void VNB_CALL keepLine(uint8_t level, const char* tag, const char* message) {
    loggedLines.push_back(std::to_string(level) + " " + tag + " " + message);
}

TEST(AdvertisementRetrieval, FailedTextIsReportedAndTheRecordIsConsumed) {
    fakes::FakeArgs args;
    for (uint16_t i = 0; i < 100; ++i) args.advertisement->uuids.push_back(rt::guid{i, 0, 0x1000, {}});
    vnb::advertisementQueue().push(vnb::captureAdvertisement(args));

    uint64_t address = 0;
    int32_t rssi = 0;
    std::vector<char> uuids(VNB_MAX_SERVICE_UUIDS_TEXT), sections(VNB_MAX_DATA_SECTIONS_TEXT),
        name(VNB_MAX_LOCAL_NAME_TEXT);
    int32_t result = -1;
    loggedLines.reserve(16);
    setLogCallback(&keepLine);
    loggedLines.clear();
    {
        testalloc::FailAllocations failing(2000);  // the UUID text needs 3700 bytes
        result = vnb::getOneAdvertisement(&address, uuids.data(), sections.data(), &rssi, name.data());
    }
    setLogCallback(nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(loggedLines.empty());
    // The export's own line carries a tag of its own spelling.
    EXPECT_EQ(loggedLines[0], "0 NATIVE:getAdvertisements Error (exception) occurred when pulling advertisement data");
    EXPECT_EQ(address, 0u) << "no output written";
    vnb::QueuedMessage error;
    ASSERT_TRUE(vnb::errorEventQueue().tryPop(error));
    EXPECT_EQ(error.eventType, -1);
    const std::string message(reinterpret_cast<const char*>(error.data() + 8));
    EXPECT_EQ(message.rfind("getAdvertisement: Caught exception: ", 0), 0u) << message;
    EXPECT_EQ(vnb::getOneAdvertisement(&address, uuids.data(), sections.data(), &rssi, name.data()), 0)
        << "the record was consumed";
}

}  // namespace
