// The host's stories, written once for every runtime: the road through the
// exports, notifications in order, a lost link and the reconnect, the radio
// walk, a failed call. Each runtime stages the world and plays the verbs
// (story_world.hpp); a story that needs what a world cannot play says so and
// is skipped there.
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "stories/story_world.hpp"
#include "support/host_library.hpp"

namespace stories {
namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The addresses of the advertisement records the host can take now (the
// record layout: address, RSSI, name, UUIDs, data sections).
std::vector<uint64_t> advertisedAddresses() {
    std::vector<uint64_t> addresses;
    for (const auto& batch : host::drainAdvertisementBatches()) {
        const auto& bytes = batch.bytes;
        size_t at = 0;
        for (int32_t i = 0; i < batch.count; ++i) {
            addresses.push_back(host::readU64(bytes, at));
            at += 16 + host::readU32(bytes, at + 12);
            at += 4 + 37 * size_t{host::readU32(bytes, at)};
            const uint32_t sections = host::readU32(bytes, at);
            at += 4;
            for (uint32_t s = 0; s < sections; ++s) at += 8 + host::readU32(bytes, at + 4);
        }
    }
    return addresses;
}

class HostStory : public ::testing::Test {
protected:
    void SetUp() override {
        world().reset();
        host::LogCapture::install();
        lib().setLogCallback(&host::LogCapture::sink);
        host::drainEvents();
        host::drainErrorEvents();
    }
    void TearDown() override { lib().closeNative(); }

    const host::Exports& lib() { return host::lib(); }
    uint64_t device() { return world().device(); }

    void connect() { ASSERT_EQ(lib().connectToDevice(device(), 0), 3); }

    // The next event of the type from either queue, others kept for later.
    std::optional<host::EventMessage> awaitEvent(int32_t type) {
        std::optional<host::EventMessage> found;
        eventually([&] {
            for (auto& m : host::drainEvents()) seen_.push_back(std::move(m));
            for (auto& m : host::drainErrorEvents()) seen_.push_back(std::move(m));
            for (auto it = seen_.begin(); it != seen_.end(); ++it)
                if (it->type == type) {
                    found = std::move(*it);
                    seen_.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }

    // The values of the next `count` notifications of the device.
    std::vector<Bytes> notifications(size_t count) {
        std::vector<Bytes> values;
        while (values.size() < count) {
            const auto m = awaitEvent(1);
            if (!m) break;
            EXPECT_EQ(host::readU64(m->bytes, 8), device());
            const uint32_t n = host::readU32(m->bytes, 8 + 82);
            const auto value = m->bytes.begin() + 8 + 86;
            values.emplace_back(value, value + static_cast<std::ptrdiff_t>(n));
        }
        return values;
    }

private:
    std::vector<host::EventMessage> seen_;
};

// Radio, scan, connect, discover, read, a chunked write, notifications,
// disconnect: the whole road a host walks.
TEST_F(HostStory, TheRoad) {
    ASSERT_EQ(lib().checkBluetooth(), 1);
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    world().advertise();
    EXPECT_TRUE(eventually([&] {
        for (uint64_t a : advertisedAddresses())
            if (a == device()) return true;
        return false;
    }));
    EXPECT_EQ(lib().stopBLEAdvertisementWatcher(), 3);

    connect();
    EXPECT_EQ(lib().connectToDevice(device(), 0), 2);
    EXPECT_EQ(lib().discoverServices(device(), 1), 1);
    EXPECT_EQ(lib().checkService(device(), world().readable().service), 1);
    const int32_t pdu = lib().getMaxPduSize(device());
    ASSERT_GE(pdu, 23);

    const auto readable = world().readable();
    uint8_t buffer[64] = {};
    size_t received = 0;
    ASSERT_EQ(
        lib().readCharacteristic(device(), readable.service, readable.characteristic, sizeof buffer, buffer, &received),
        1);
    EXPECT_EQ(Bytes(buffer, buffer + received), world().readableValue());

    // More than one PDU: the device receives it in chunks, all of it, in order.
    Bytes data(static_cast<size_t>(pdu) * 2);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const auto writable = world().writable();
    ASSERT_EQ(lib().writeCharacteristic(device(), writable.service, writable.characteristic, data.data(), data.size()),
              1);
    const auto writes = world().writesReceived();
    EXPECT_GT(writes.size(), 1u);
    Bytes joined;
    for (const auto& w : writes) joined.insert(joined.end(), w.begin(), w.end());
    EXPECT_EQ(joined, data);

    const auto notifying = world().notifying();
    ASSERT_EQ(lib().watchCharacteristicChanges(device(), notifying.service, notifying.characteristic), 1);
    world().notify({0x00, 0x51});
    EXPECT_EQ(notifications(1), (std::vector<Bytes>{{0x00, 0x51}}));

    EXPECT_EQ(lib().sendDisconnect(device()), 1);
    EXPECT_EQ(lib().sendDisconnect(device()), -1);
}

TEST_F(HostStory, NotificationsArriveOnceEachAndInOrder) {
    connect();
    const auto notifying = world().notifying();
    ASSERT_EQ(lib().watchCharacteristicChanges(device(), notifying.service, notifying.characteristic), 1);
    std::vector<Bytes> sent;
    for (uint8_t i = 0; i < 50; ++i) {
        sent.push_back({0x00, i});
        world().notify(sent.back());
    }
    EXPECT_EQ(notifications(sent.size()), sent);
}

TEST_F(HostStory, ALostLinkIsReportedOnceAndTheDeviceConnectsAgain) {
    connect();
    ASSERT_EQ(lib().activateGATTSessionCallback(device()), 1);
    world().dropLink();
    const auto lost = awaitEvent(-7);
    ASSERT_TRUE(lost);
    EXPECT_EQ(host::readU64(lost->bytes, 8), device());
    EXPECT_EQ(host::readI32(lost->bytes, 8 + 12), 0);  // closed
    EXPECT_TRUE(eventually([&] { return lib().getMaxPduSize(device()) == -1; }));
    connect();
}

// Skipped where the platform does not say why a link went down (BlueZ).
TEST_F(HostStory, ALostLinkCarriesThePlatformsReason) {
    if (const auto reason = world().cannot(Need::LinkLossReason)) GTEST_SKIP() << *reason;
    connect();
    ASSERT_EQ(lib().activateGATTSessionCallback(device()), 1);
    world().dropLink();
    const auto lost = awaitEvent(-7);
    ASSERT_TRUE(lost);
    EXPECT_EQ(host::readI32(lost->bytes, 8 + 8), 3);  // device not connected
}

TEST_F(HostStory, TheRadioWalk) {
    world().switchRadio(false);
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == -2; }));
    EXPECT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), -2);
    EXPECT_EQ(lib().connectToDevice(device(), 0), -2);
    EXPECT_EQ(lib().startBluetooth(), 1);
    EXPECT_TRUE(eventually([&] { return lib().checkBluetooth() == 1; }));
    connect();
}

TEST_F(HostStory, AFailedReadIsReportedAndTheNextOneWorks) {
    connect();
    const auto readable = world().readable();
    uint8_t buffer[64] = {};
    size_t received = 0;
    world().failNextRead();
    EXPECT_LT(
        lib().readCharacteristic(device(), readable.service, readable.characteristic, sizeof buffer, buffer, &received),
        0);
    ASSERT_EQ(
        lib().readCharacteristic(device(), readable.service, readable.characteristic, sizeof buffer, buffer, &received),
        1);
    EXPECT_EQ(Bytes(buffer, buffer + received), world().readableValue());
}

}  // namespace
}  // namespace stories
