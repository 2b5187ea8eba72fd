// Capture's two passes over platform objects that change between them, its
// failed allocation, and reading records back into texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "advertising/advertisement_capture.hpp"
#include "advertising/advertisement_texts.hpp"
#include "events/queues.hpp"
#include "unit/advertising_fakes.hpp"
#include "unit/frame_allocation_failure.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

using fakes::FakeArgs;

// FakeAdvertisement hands out `first` at the first DataSections request and `later` from then on,
// so the two passes see different sections. A record sized for 4 data bytes must not receive 40,
// and one sized for 40 is refused too when only 4 arrive. A mismatch in either direction has to
// end in length_error.
TEST(AdvertisementCapture, SectionsThatChangeBetweenThePassesNeverOverrunTheRecord) {
    struct Case {
        const char* story;
        std::vector<std::pair<uint8_t, Bytes>> first, later;
    };
    const std::vector<Case> cases{
        {"a section grows", {{9, Bytes(4, 1)}}, {{9, Bytes(40, 1)}}},
        {"a section appears", {{9, Bytes(4, 1)}}, {{9, Bytes(4, 1)}, {1, Bytes(1, 6)}}},
        {"a section shrinks", {{9, Bytes(40, 1)}}, {{9, Bytes(4, 1)}}},
        {"a section goes", {{9, Bytes(4, 1)}, {1, Bytes(1, 6)}}, {{9, Bytes(4, 1)}}},
    };
    for (const auto& c : cases) {
        // The fake counts its requests, so each case needs fresh objects. With a reused one both
        // passes would read `later`, agree with each other and throw nothing.
        FakeArgs args;
        args.advertisement->first = c.first;
        args.advertisement->later = c.later;
        EXPECT_THROW(vnb::captureAdvertisement(args), std::length_error) << c.story;
    }
}

TEST(AdvertisementCapture, SameObjectsGiveTheRecordOfTheirSize) {
    FakeArgs args;
    args.advertisement->first = args.advertisement->later = {{9, {'a', 0, 'b'}}};
    auto record = vnb::captureAdvertisement(args);
    ASSERT_EQ(record.length, 25u + 1 + 8 + 3);
    auto texts = vnb::readAdvertisementTexts(record.data(), record.length);
    EXPECT_EQ(texts.address, 0x0000112233445566u);
    EXPECT_EQ(texts.rssi, -42);
    // The length is given explicitly because the text's terminator is part of what is compared.
    EXPECT_EQ(texts.localName, std::string("x\0", 2));
    // The 20 characters are 15 of "Type: 9, Data: ", then a, NUL, b, the newline and the closing
    // NUL. Without the count the expected string would end at the zero byte inside the data, after
    // 16.
    EXPECT_EQ(texts.dataSections, std::string("Type: 9, Data: a\0b\n\0", 20));
}

TEST(AdvertisementCapture, FailedAllocationQueuesNothing) {
    auto args = std::make_shared<FakeArgs>();
    // The section's 200000 bytes lie above the 150000 limit set below, while an error message
    // stays far under it. Copying the section fails, yet the failure can still be reported.
    args->advertisement->first = args->advertisement->later = {{0xFF, Bytes(200000, 7)}};
    {
        testalloc::FailAllocations failing(150000);
        vnb::onAdvertisementReceived(args);
    }
    vnb::QueuedAdvertisement none;
    EXPECT_FALSE(vnb::advertisementQueue().tryPop(none));
    vnb::QueuedMessage error;
    ASSERT_TRUE(vnb::errorEventQueue().tryPop(error));
    EXPECT_EQ(error.eventType, -1);
    const std::string message(reinterpret_cast<const char*>(error.data() + 8));
    // rfind with position 0 tests for a prefix. What follows it is the exception's own text, which
    // is left open.
    EXPECT_EQ(message.rfind("onAdvertisementReceived: Caught exception: ", 0), 0u) << message;
}

TEST(AdvertisementTexts, EveryTruncationOfARecordIsRefused) {
    FakeArgs args;
    args.advertisement->name = u"name";
    args.advertisement->first = args.advertisement->later = {{9, Bytes(3, 'z')}, {1, {}}};
    auto record = vnb::captureAdvertisement(args);
    // The whole record must read without error first, so that each refusal below is due to the cut
    // alone.
    EXPECT_NO_THROW(vnb::readAdvertisementTexts(record.data(), record.length));
    // The cuts run from 0 to one byte short of the full length, so they fall inside fields as well
    // as between them.
    for (uint64_t cut = 0; cut < record.length; ++cut)
        EXPECT_THROW(vnb::readAdvertisementTexts(record.data(), cut), std::length_error) << cut;
}

}  // namespace
