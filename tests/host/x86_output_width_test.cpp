// Outputs the host passes by pointer are written at their declared width and
// no wider: pointer-sized ones (event and read lengths) at 4 bytes in a 32-bit
// build and 8 in a 64-bit one (zero-extended), the advertisement batch's byte
// count at 8 always. A
// library that stored a wider integer than the host's slot would overwrite
// whatever the host keeps next to it.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// An output slot of type T followed by bytes that must stay untouched; every
// byte starts as 0xFF so that a narrower write or a missing zero-extension
// shows too.
template <class T>
struct Guarded {
    T value;
    std::array<uint8_t, 8> after;
    Guarded() { std::memset(static_cast<void*>(this), 0xFF, sizeof *this); }
    bool afterUntouched() const {
        for (uint8_t b : after)
            if (b != 0xFF) return false;
        return true;
    }
};
static_assert(offsetof(Guarded<size_t>, after) == sizeof(size_t), "the guard follows the slot directly");
static_assert(offsetof(Guarded<uint64_t>, after) == 8, "the guard follows the slot directly");

constexpr const char* kRadioOnWorld = R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})";

// One event in each queue: the requested stop (type 2) and the stop that the
// platform made by itself (type -6), each 8 + 8 + text bytes long.
void queueOneEventOfEachKind() {
    host::freshScanningWorld(kRadioOnWorld);
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    ASSERT_EQ(host::lib().stopBLEAdvertisementWatcher(), 3);
    ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    vsim::stopWatchers(rt::BluetoothError::OtherError);
    ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
}
const size_t kRequestedStopLength = 8 + 8 + std::string("Device watcher stopped, no error").size() + 1;
const size_t kPlatformStopLength = 8 + 8 + std::string("Device watcher stopped, error 4").size() + 1;

using Single = int32_t(VNB_CALL*)(int32_t*, size_t, uint8_t*, size_t*);
using Batch = int32_t(VNB_CALL*)(size_t, uint8_t*, size_t*, int32_t*);

struct Queue {
    const char* name;
    Single single;
    Batch batch;
    size_t messageLength;
};

TEST(OutputWidth, EventLengthsFillExactlyAPointerSizedSlot) {
    const Queue queues[] = {
        {"events", host::lib().getEvent, host::lib().getEventsAsByteBuffer, kRequestedStopLength},
        {"error events", host::lib().getErrorEvent, host::lib().getErrorEventsAsByteBuffer, kPlatformStopLength},
    };
    for (const Queue& q : queues) {
        SCOPED_TRACE(q.name);
        std::array<uint8_t, 256> buffer{};

        queueOneEventOfEachKind();
        int32_t type = 0;
        Guarded<size_t> messageLength;
        q.single(&type, buffer.size(), buffer.data(), &messageLength.value);
        EXPECT_EQ(messageLength.value, q.messageLength);
        EXPECT_TRUE(messageLength.afterUntouched());

        queueOneEventOfEachKind();
        Guarded<size_t> bytesWritten;
        int32_t count = 0;
        EXPECT_EQ(q.batch(buffer.size(), buffer.data(), &bytesWritten.value, &count), 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(bytesWritten.value, q.messageLength);
        EXPECT_TRUE(bytesWritten.afterUntouched());
    }
    host::drainEvents();
    host::drainErrorEvents();
}

TEST(OutputWidth, AdvertisementBatchCountsBytesInSixtyFourBitsOnEveryBuild) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}],
        "advertisers": [{"address": "0x0000A1B2C3D4E5F6", "name": "W", "intervalMs": 5}]})");
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    std::array<uint8_t, 4096> buffer{};
    Guarded<uint64_t> bytesWritten;
    int32_t count = 0;
    ASSERT_TRUE(host::eventually([&] {
        return host::lib().getAdvertisementsAsByteBuffer(buffer.size(), buffer.data(), &bytesWritten.value, &count) ==
               1;
    }));
    ASSERT_LE(bytesWritten.value, buffer.size());
    // The records walked by their own sizes end exactly at the reported count.
    const std::vector<uint8_t> written(buffer.begin(),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(bytesWritten.value));
    size_t recordBytes = 0;
    for (const auto& record : host::parseBatch(written, count)) recordBytes += record.size;
    EXPECT_EQ(bytesWritten.value, recordBytes);
    EXPECT_TRUE(bytesWritten.afterUntouched());
    host::lib().stopBLEAdvertisementWatcher();
}

TEST(OutputWidth, ReadLengthFillsExactlyAPointerSizedSlot) {
    constexpr uint64_t address = 0x0000A1B2C3D4E5F6;
    host::lib().closeNative();
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}],
        "devices": [{"name": "D", "address": "0x0000A1B2C3D4E5F6",
          "services": [{"uuid": "180F", "characteristics": [
            {"uuid": "2A19", "properties": ["Read"],
             "value": "01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10:11:12:13:14"}]}]}]})");
    ASSERT_EQ(host::lib().connectToDevice(address, 0), 3);
    std::array<uint8_t, 20> value{};
    Guarded<size_t> received;
    const char* battery = "0000180f-0000-1000-8000-00805f9b34fb";
    const char* level = "00002a19-0000-1000-8000-00805f9b34fb";
    EXPECT_EQ(host::lib().readCharacteristic(address, battery, level, value.size(), value.data(), &received.value), 1);
    EXPECT_EQ(received.value, 20u) << "the whole slot holds the length, upper bits zero";
    EXPECT_TRUE(received.afterUntouched());
    EXPECT_EQ(value.back(), 0x14);
    host::lib().closeNative();
}

}  // namespace
