// How BlueZ's changes reach the host, against the model: each event with the
// value its own signal carried, a full queue of one kind holding back no
// event of another, and which removals are a lost link.
#include "model/model_fixture.hpp"

namespace model {
namespace {

using Bytes = std::vector<uint8_t>;

class ModelDeliveryTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        connectSensor();
    }
};

void notify(const Bytes& value) {
    update(kMeasurementPath, "org.bluez.GattCharacteristic1", {{"Value", sdbus::Variant(value)}});
}

// More values than the host's event queue holds, sent while the host does
// not drain: delivery falls behind, and still every value arrives once.
TEST_F(ModelDeliveryTest, EveryNotificationCarriesItsOwnValueOnceAndInOrder) {
    ASSERT_EQ(lib().watchCharacteristicChanges(kSensor, kHeartRate, kHeartRateMeasurement), 1);
    constexpr int kValues = 600;
    std::vector<int> sent;
    for (int i = 0; i < kValues; ++i) {
        notify({static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)});
        sent.push_back(i);
    }
    std::vector<int> received;
    eventually(
        [&] {
            for (const auto& m : host::drainEvents())
                if (m.type == 1 && host::readU32(m.bytes, 8 + 82) == 2)
                    received.push_back(m.bytes[8 + 86] | m.bytes[8 + 87] << 8);
            return received.size() >= sent.size();
        },
        std::chrono::seconds(30));
    EXPECT_EQ(received, sent);
}

// While the host's event queue is full, the link comes up five times and then
// drops: each status change, delivered late, reports the state its own
// signal brought, not the last one.
TEST_F(ModelDeliveryTest, EveryStatusChangeCarriesItsOwnConnectedState) {
    ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
    ASSERT_EQ(lib().watchCharacteristicChanges(kSensor, kHeartRate, kHeartRateMeasurement), 1);
    // A scan's stop travels the link lane behind the connect's own status
    // change: once it is here, so is any event of the connect, and the queue
    // can be emptied for good.
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    ASSERT_EQ(lib().stopBLEAdvertisementWatcher(), 3);
    ASSERT_TRUE(awaitEvent(2));
    host::drainEvents();
    constexpr size_t kEventQueueCapacity = 512;
    for (size_t i = 0; i <= kEventQueueCapacity; ++i) notify({0x00, static_cast<uint8_t>(i)});
    const auto written = [] {
        size_t n = 0;
        for (const auto& line : host::LogCapture::linesWithTag("NATIVE:onCharacteristicChange"))
            n += line.message.rfind("Wrote data", 0) == 0;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return written() == kEventQueueCapacity; }));  // the queue is full

    constexpr int kUps = 5;
    for (int i = 0; i < kUps; ++i) update(kSensorPath, "org.bluez.Device1", {{"Connected", sdbus::Variant(true)}});
    update(kSensorPath, "org.bluez.Device1", {{"Connected", sdbus::Variant(false)}});
    // The 32-bit library also hears the session from its connect: twice each.
    const int expectedUps = host::isX86Library() ? 2 * kUps : kUps;
    int ups = 0;
    int losses = 0;
    eventually([&] {
        for (const auto& m : host::drainEvents()) ups += m.type == 3 && host::readI32(m.bytes, 8 + 12) == 1;
        for (const auto& m : host::drainErrorEvents()) losses += m.type == -7;
        return losses > 0 && ups >= expectedUps;
    });
    EXPECT_EQ(ups, expectedUps);
    EXPECT_EQ(losses, 1);
}

// PDU sizes travel behind notifications held by the host's full event queue;
// each change, delivered late, reports the size its own signal brought.
TEST_F(ModelDeliveryTest, EveryPduSizeChangeCarriesItsOwnSize) {
    ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
    ASSERT_EQ(lib().watchCharacteristicChanges(kSensor, kHeartRate, kHeartRateMeasurement), 1);
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    for (int i = 0; i < 600; ++i) notify({0x00, static_cast<uint8_t>(i)});
    std::vector<uint16_t> sizes;
    for (uint16_t size = 100; size < 110; ++size) {
        sizes.push_back(size);
        update(kMeasurementPath, "org.bluez.GattCharacteristic1", {{"MTU", sdbus::Variant(size)}});
    }
    // The scan ending travels another lane, to the error queue: once it is
    // here, every size has reached the runtime, none yet the host.
    update(kAdapterPath, "org.bluez.Adapter1", {{"Powered", sdbus::Variant(false)}});
    ASSERT_TRUE(awaitEvent(-6));

    std::vector<uint16_t> reported;
    while (reported.size() < sizes.size()) {
        const auto changed = awaitEvent(4);
        if (!changed) break;
        reported.push_back(host::readU16(changed->bytes, 16));
    }
    EXPECT_EQ(reported, sizes);
    EXPECT_EQ(lib().getMaxPduSize(kSensor), sizes.back());
}

// Advertisements beyond what the host's advertisement queue holds wait for
// room; the notification and the lost link behind them do not.
TEST_F(ModelDeliveryTest, AdvertisementsWaitingForRoomHoldBackNoGattEvent) {
    ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
    ASSERT_EQ(lib().watchCharacteristicChanges(kSensor, kHeartRate, kHeartRateMeasurement), 1);
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    constexpr int kAdvertisements = 1100;
    std::vector<int32_t> strengths;
    for (int i = 0; i < kAdvertisements; ++i) {
        strengths.push_back(-20 - i % 80);
        advertise(kBeaconPath, static_cast<int16_t>(strengths.back()));
    }

    notify({0x00, 0x77});
    const auto changed = awaitEvent(1);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->bytes[8 + 87], 0x77);
    update(kSensorPath, "org.bluez.Device1", {{"Connected", sdbus::Variant(false)}});
    EXPECT_TRUE(awaitEvent(-7));

    // Then every advertisement, each with its own signal strength.
    std::vector<int32_t> received;
    eventually(
        [&] {
            for (const auto& r : takeRecords())
                if (r.address == kBeacon) received.push_back(r.rssi);
            return received.size() >= strengths.size();
        },
        std::chrono::seconds(30));
    EXPECT_EQ(received, strengths);
}

struct RemovalCase {
    const char* name;
    std::vector<std::string> interfaces;
    bool linkLost;
};

class ModelLinkLossTest : public ModelDeliveryTest, public ::testing::WithParamInterface<RemovalCase> {};

// Removals and status changes travel in order, so once the status change
// after the removal has arrived, a lost link would have been reported.
TEST_P(ModelLinkLossTest, OnlyTheDeviceObjectGoingIsALostLink) {
    ASSERT_EQ(lib().activateGATTSessionCallback(kSensor), 1);
    emitFromRoot("org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", "oas",
                 {sdbus::Variant(sdbus::ObjectPath(kSensorPath)), sdbus::Variant(GetParam().interfaces)});
    if (GetParam().linkLost) {
        const auto lost = awaitEvent(-7);
        ASSERT_TRUE(lost);
        EXPECT_EQ(host::readU64(lost->bytes, 8), kSensor);
        return;
    }
    update(kSensorPath, "org.bluez.Device1", {{"Connected", sdbus::Variant(true)}});
    const auto status = awaitEvent(3);
    ASSERT_TRUE(status);
    EXPECT_EQ(host::readI32(status->bytes, 8 + 12), 1);  // active
    EXPECT_FALSE(hasSeenEvent(-7));
    EXPECT_EQ(lib().getMaxPduSize(kSensor), kModelMtu);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, ModelLinkLossTest,
    ::testing::Values(RemovalCase{"BatteryInterface", {"org.bluez.Battery1"}, false},
                      RemovalCase{"MediaInterfaces", {"org.bluez.MediaControl1", "org.bluez.Battery1"}, false},
                      RemovalCase{"DeviceObject", {"org.bluez.Device1", "org.freedesktop.DBus.Properties"}, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace model
