// Reading, writing and notifications on the BlueZ runtime, against the
// model: ReadValue, WriteValue with response in PDU-sized chunks, StartNotify
// and the characteristic's Value changes.
#include "model/model_fixture.hpp"

namespace model {
namespace {

class ModelDataTest : public ModelTest {
protected:
    // The base SetUp has to run first: it resets the model, and a reset after connecting would
    // take away the state the tests start from.
    void SetUp() override {
        ModelTest::SetUp();
        connectSensor();
    }
};

TEST_F(ModelDataTest, AReadReturnsTheCharacteristicsValue) {
    uint8_t buffer[16] = {};
    size_t received = 0;
    ASSERT_EQ(lib().readCharacteristic(kSensor, kBattery, kBatteryLevel, sizeof buffer, buffer, &received), 1);
    ASSERT_EQ(received, 1u);
    EXPECT_EQ(buffer[0], 0x5A);
}

TEST_F(ModelDataTest, ARefusedReadOrWriteIsAProtocolError) {
    uint8_t buffer[16] = {};
    size_t received = 0;
    EXPECT_EQ(lib().readCharacteristic(kSensor, kEcho, kLocked, sizeof buffer, buffer, &received), -2);
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(lib().writeCharacteristic(kSensor, kEcho, kLockedWrite, data, sizeof data), -2);
}

TEST_F(ModelDataTest, AWriteIsSentInChunksOfThePduLessThreeEachWithResponse) {
    // With the model's MTU of 23, a chunk holds 23 - 3 = 20 bytes, so 45 bytes go out as 20, 20
    // and 5. Each byte holds its own index, so a lost, repeated or swapped chunk shows up in the
    // comparison at the end.
    std::vector<uint8_t> data(45);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(lib().writeCharacteristic(kSensor, kEcho, kEchoIn, data.data(), data.size()), 1);

    const auto writes = callsOf(kEchoInPath, "WriteValue");
    ASSERT_EQ(writes.size(), 3u);
    std::vector<size_t> sizes;
    std::vector<uint8_t> received;
    for (const auto& call : writes) {
        // WriteValue takes the bytes as its first argument and a dictionary of options as its
        // second; the type "request" is a write with response.
        const auto chunk = call[0].get<std::vector<uint8_t>>();
        sizes.push_back(chunk.size());
        received.insert(received.end(), chunk.begin(), chunk.end());
        const auto options = call[1].get<std::map<std::string, sdbus::Variant>>();
        EXPECT_EQ(options.at("type").get<std::string>(), "request");
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{kModelMtu - 3u, kModelMtu - 3u, 5u}));
    EXPECT_EQ(received, data);
}

TEST_F(ModelDataTest, AWatchedCharacteristicsValueChangesArriveAsEvents) {
    ASSERT_EQ(lib().watchCharacteristicChanges(kSensor, kHeartRate, kHeartRateMeasurement), 1);
    EXPECT_EQ(callsOf(kMeasurementPath, "StartNotify").size(), 1u);

    // Each change is awaited before the next is made, so every event is matched with its own beat.
    for (uint8_t beat : {uint8_t{0x50}, uint8_t{0x51}}) {
        update(kMeasurementPath, "org.bluez.GattCharacteristic1",
               {{"Value", sdbus::Variant(std::vector<uint8_t>{0x00, beat})}});
        const auto changed = awaitEvent(1);
        ASSERT_TRUE(changed);
        EXPECT_EQ(host::readU64(changed->bytes, 8), kSensor);
        // Offsets count from the payload at byte 8. The characteristic's text is at 45, after the
        // 8-byte address and a 37-byte UUID field; its own 37 bytes end at 82, where the data
        // length stands. The data starts at 86, so 87 is its second byte, the beat.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&changed->bytes[8 + 45])), kHeartRateMeasurement);
        ASSERT_EQ(host::readU32(changed->bytes, 8 + 82), 2u);
        EXPECT_EQ(changed->bytes[8 + 87], beat);
    }
}

TEST_F(ModelDataTest, ACharacteristicWithoutNotifyIsNotWatched) {
    // Any negative result will do; what matters is that StartNotify never reaches the
    // characteristic.
    EXPECT_LT(lib().watchCharacteristicChanges(kSensor, kBattery, kBatteryLevel), 0);
    EXPECT_TRUE(callsOf(kSensorPath + "/service0020/char0022", "StartNotify").empty());
}

}  // namespace
}  // namespace model
