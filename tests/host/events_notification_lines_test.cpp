// Every line a notification's road produces, byte for byte and in order: the
// handler's two, onEvent's two traces, and the batch retrieval's line per
// message and line per batch, for values from empty to the longest attribute.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"
#include "support/notification_layout.hpp"

namespace host {
namespace {

constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";
constexpr const char* kOnEventTag = "NATIVE:onEvent";
constexpr const char* kBatchTag = "NATIVE:getEventsAsByteBuffer";

// The producing side's lines and the message of one notification of the
// watched characteristic.
std::vector<LogLine> producerLines(const std::vector<uint8_t>& value) {
    return notificationLines(kTestDevice, kTestService, kTestCharacteristic, value);
}

std::vector<uint8_t> messageOf(const std::vector<uint8_t>& value) {
    return eventMessage(1, changedPayload(kTestDevice, kTestService, kTestCharacteristic, value));
}

std::vector<LogLine> roadLines() {
    std::vector<LogLine> out;
    for (const auto& line : LogCapture::lines())
        if (line.tag == kChangeTag || line.tag == kOnEventTag || line.tag == kBatchTag) out.push_back(line);
    return out;
}

class NotificationLines : public CharacteristicsTest {
protected:
    void SetUp() override {
        CharacteristicsTest::SetUp();
        connectWithOne(16);
        ASSERT_EQ(watch(), 1);
    }
};

// Notifies each value in turn, then drains all of them with one batch call.
TEST_F(NotificationLines, EachLineOfTheRoadReadsAsWrittenOutFromTheLayout) {
    std::vector<uint8_t> counting(512);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<std::vector<std::vector<uint8_t>>> batches = {
        {{}},
        {{0xAB}},
        {std::vector<uint8_t>(counting.begin(), counting.begin() + 20)},
        {std::vector<uint8_t>(counting.begin(), counting.begin() + 244)},
        {counting},
        {{0x01}, {}, std::vector<uint8_t>(counting.begin(), counting.begin() + 20), {0xFF, 0x00}},
    };
    for (const auto& values : batches) {
        SCOPED_TRACE(fmt::format("{} values, the first of {} bytes", values.size(), values.front().size()));
        LogCapture::clear();
        std::vector<LogLine> expected;
        std::vector<uint8_t> batch;
        std::vector<LogLine> copies;
        for (const auto& value : values) {
            ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, value));
            vsim::quiesce();
            for (auto& line : producerLines(value)) expected.push_back(std::move(line));
            const auto message = messageOf(value);
            copies.push_back(
                {4, kBatchTag, fmt::format("Copy event -> dataLength: {}, data {}", message.size(), hexDump(message))});
            batch.insert(batch.end(), message.begin(), message.end());
        }
        std::vector<uint8_t> buffer(batch.size() + 100);
        size_t written = 0;
        int32_t count = 0;
        ASSERT_EQ(lib().getEventsAsByteBuffer(buffer.size(), buffer.data(), &written, &count), 1);
        ASSERT_EQ(written, batch.size());
        buffer.resize(written);
        EXPECT_EQ(buffer, batch);
        expected.insert(expected.end(), copies.begin(), copies.end());
        expected.push_back({3, kBatchTag, "Wrote: " + hexDump(batch)});
        EXPECT_EQ(roadLines(), expected);
    }
}

}  // namespace
}  // namespace host
