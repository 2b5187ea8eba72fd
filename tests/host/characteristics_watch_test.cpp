// Watching: the subscription, its refusals, and the CharacteristicChanged
// events that notifications become.
#include <algorithm>

#include <fmt/format.h>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/devices.hpp>
#include <vostrel_sim/gatt.hpp>

#include "support/characteristics_fixture.hpp"
#include "support/little_endian_bytes.hpp"

namespace host {
namespace {

// Watches a characteristic of a simulated device through the host library, makes the simulator
// notify, and checks the event bytes, log lines, handler counts and descriptor writes that follow.
// A round connects, subscribes, triggers a notification and then reads the event queue. The
// simulator, the event queues and the captured log are shared state, so loops clear the log or
// call TearDown() between rounds to keep exact comparisons from seeing earlier output. The
// reference message is assembled by hand, so a layout change in the library shows up as a byte
// difference.
constexpr const char* kWatchTag = "NATIVE:watchCharacteristicChanges";
constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";
// The Notify bit (0x10) of the GATT characteristic properties. The library accepts a watch only
// when the whole property value equals it, not when the bit is merely among others.
constexpr unsigned kNotify = 16;

// Takes exactly 36 characters, the length of a UUID text without braces, and adds a terminating
// zero, so a field is 37 bytes long. The text must have at least 36 characters, because the length
// is not measured.
std::vector<uint8_t> textField(const char* text) {
    std::vector<uint8_t> field(text, text + 36);
    field.push_back(0);
    return field;
}

// The whole message, written out from the layout: header, address, the two
// UUID text fields, the value length and the value.
std::vector<uint8_t> expectedMessage(const std::vector<uint8_t>& value) {
    // 86 is the fixed part: 8 address bytes, two text fields of 37 and 4 bytes for the value
    // length. The 8 header bytes are not counted, so a 20-byte value gives a payload of 106 in a
    // message of 114 bytes.
    const uint32_t payload = 86 + static_cast<uint32_t>(value.size());
    std::vector<uint8_t> m = {0x01, 0x00, 0x00, 0x00};
    host::appendLittleEndian(m, payload, 4);
    const uint8_t address[] = {0x42, 0x00, 0xEE, 0xFF, 0xC0, 0xD0, 0x00, 0x00};  // 0x0000D0C0FFEE0042
    m.insert(m.end(), std::begin(address), std::end(address));
    for (auto& f : {textField(kTestService), textField(kTestCharacteristic)}) m.insert(m.end(), f.begin(), f.end());
    host::appendLittleEndian(m, value.size(), 4);
    m.insert(m.end(), value.begin(), value.end());
    return m;
}

// Two upper-case hex digits per byte, joined by colons: {0x00, 0x7F} gives "00:7F". An empty
// vector gives an empty string, which is what the log lines show for an empty value.
std::string dump(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) text += fmt::format("{}{:02X}", i ? ":" : "", bytes[i]);
    return text;
}

using WatchTest = CharacteristicsTest;

// The three values cover bytes on both sides of the sign bit, an empty notification, which still
// has to produce an event, and a long one of 244 bytes. One subscription serves all three rounds.
TEST_F(WatchTest, ANotificationBecomesACharacteristicChangedEvent) {
    const std::vector<std::vector<uint8_t>> values = {
        {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0x11, 0x12, 0x13, 0x14,
         0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E},
        {},
        std::vector<uint8_t>(244, 0xA5),
    };
    connectWithOne(kNotify);
    // The host's text is upper case in braces; the event carries the canonical text.
    ASSERT_EQ(lib().watchCharacteristicChanges(kTestDevice, "{C0DE0001-7A3B-4C5D-9E8F-0123456789AB}",
                                               "C0DE0002-7A3B-4C5D-9E8F-0123456789AB"),
              1);
    for (const auto& value : values) {
        SCOPED_TRACE(fmt::format("{} value bytes", value.size()));
        // The log lines are compared as a complete list below, so those of the subscription and of
        // earlier rounds have to go first.
        LogCapture::clear();
        ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, value));
        // The queue is read once without polling, so the delivery has to be finished before the
        // drain.
        vsim::quiesce();
        const auto events = drainEvents();
        ASSERT_EQ(events.size(), 1u);
        const auto expected = expectedMessage(value);
        EXPECT_EQ(events[0].bytes, expected);
        const std::string where = fmt::format("characteristic {} of service {} for device {:016X}", kTestCharacteristic,
                                              kTestService, kTestDevice);
        // "Received" shows the bare value and its length; "Wrote" shows the payload, hence the 86
        // added to the length and the 8 header bytes skipped in the dump. For the empty value the
        // lengths are 0 and 86.
        EXPECT_EQ(LogCapture::linesWithTag(kChangeTag),
                  (std::vector<LogLine>{
                      {3, kChangeTag,
                       fmt::format("Received data from {}, length {}, data {}", where, value.size(), dump(value))},
                      {3, kChangeTag,
                       fmt::format("Wrote data from {}, length {}, data {}", where, value.size() + 86,
                                   dump(std::vector<uint8_t>(expected.begin() + 8, expected.end())))},
                  }));
    }
}

// Follows one subscription from start to end. The descriptor receives a single write of 1, the
// GATT value for notifications, and the handler count goes from one back to zero on disconnect.
TEST_F(WatchTest, SubscribingLogsWritesTheDescriptorAndRecordsTheHandler) {
    connectWithOne(kNotify);
    EXPECT_FALSE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {1}));  // not subscribed yet
    ASSERT_EQ(watch(), 1);
    EXPECT_EQ(vsim::descriptorWrites(kTestDevice, kTestService, kTestCharacteristic), std::vector<int32_t>{1});
    EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), 1);
    EXPECT_EQ(
        LogCapture::linesWithTag(kWatchTag),
        (std::vector<LogLine>{
            {3, kWatchTag, fmt::format("Service {} found on device {:016X}", kTestService, kTestDevice)},
            {3, kWatchTag, fmt::format("Characteristic {} found on device {:016X}", kTestCharacteristic, kTestDevice)},
            {3, kWatchTag,
             fmt::format("Characteristic {} on service {} of BLE device {:016X} is being watched", kTestCharacteristic,
                         kTestService, kTestDevice)},
            {3, kWatchTag, fmt::format("Callback on Characteristic {} registered (Status 0)", kTestCharacteristic)},
        }));
    // The subscription is in the stored entry: disconnecting finds and removes it.
    LogCapture::clear();
    ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    EXPECT_TRUE(LogCapture::contains(
        4, "NATIVE:sendDisconnect",
        fmt::format("Characteristic {} unwatched for device {:016X}", kTestCharacteristic, kTestDevice)));
    EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), 0);
}

// A second watch does not replace the first: it adds another handler, and both deliver. The
// disconnect at the end has to find both registrations, since a single forgotten one would leave
// the count at 1.
TEST_F(WatchTest, WatchingTwiceGivesTwoEventsPerNotification) {
    connectWithOne(kNotify);
    ASSERT_EQ(watch(), 1);
    ASSERT_EQ(watch(), 1);
    ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {0x2A}));
    const auto changes = waitForChanges(2);
    ASSERT_EQ(changes.size(), 2u);
    for (const auto& c : changes) EXPECT_EQ(c.value, std::vector<uint8_t>{0x2A});
    ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), 0);
}

// Statuses 1 to 3 come back negated, and other non-zero ones, including negative values, become
// -11. The handler is registered before the descriptor write, so a refusal has to take it away
// again; the recorded write shows that the attempt did reach the device.
TEST_F(WatchTest, ARefusedDescriptorWriteLeavesNoHandler) {
    const std::pair<int32_t, int32_t> cases[] = {{1, -1}, {2, -2}, {3, -3}, {9, -11}, {-2, -11}};
    for (const auto& [status, code] : cases) {
        SCOPED_TRACE(fmt::format("status {}", status));
        connectWithOne(kNotify, fmt::format(R"("descriptorStatus": {})", status));
        EXPECT_EQ(watch(), code);
        EXPECT_TRUE(LogCapture::contains(
            1, kWatchTag,
            fmt::format("Error {} registering callback for characteristic {}, service {}, BLE device {:016X}", status,
                        kTestCharacteristic, kTestService, kTestDevice)));
        EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), 0);
        EXPECT_EQ(vsim::descriptorWrites(kTestDevice, kTestService, kTestCharacteristic), std::vector<int32_t>{1});
        EXPECT_FALSE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {1}));
        // Ends the round so that the next connect starts from a fresh world. The framework calls
        // TearDown() once more after the test, so it has to tolerate running twice in a row.
        TearDown();
    }
}

// Here the write throws instead of returning a status. That gives -100, a level-0 line and one
// error event, whether the operation failed or was cancelled, and the handler must be gone as
// after a refusal.
TEST_F(WatchTest, AFailingDescriptorWriteLeavesNoHandler) {
    for (auto kind : {vsim::FaultKind::Fail, vsim::FaultKind::Cancel}) {
        connectWithOne(kNotify);
        vsim::injectFault("GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
                          {kind, rt::hr::fail, 0, 1});
        EXPECT_EQ(watch(), -100);
        EXPECT_TRUE(LogCapture::contains(
            0, kWatchTag,
            fmt::format("Error (exception) activating callback for characteristic {}, service {}, BLE device {:016X}",
                        kTestCharacteristic, kTestService, kTestDevice)));
        EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), 0);
        EXPECT_EQ(drainErrorEvents().size(), 1u);
        TearDown();
    }
}

// A runtime call of the handler that fails loses that notification only: the
// handler's level-1 line, the guard's report as an error event, nothing in
// the event queue, and the next notification arrives as usual.
TEST_F(WatchTest, ANotificationThatCannotBeReadIsReportedAndTheNextArrives) {
    for (const char* operation :
         {"GattCharacteristic.Service", "GattDeviceService.Device", "BluetoothLEDevice.BluetoothAddress",
          "GattDeviceService.Uuid", "GattCharacteristic.Uuid", "GattValueChangedEventArgs.CharacteristicValue"}) {
        SCOPED_TRACE(operation);
        connectWithOne(kNotify);
        ASSERT_EQ(watch(), 1);
        LogCapture::clear();
        // Injected only after the watch has succeeded, so that the subscription's own runtime
        // calls cannot use up the fault. The last two numbers let no call pass first and make one
        // call fail, which leaves the second notification undisturbed.
        vsim::injectFault(operation, {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
        ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {0x01}));
        vsim::quiesce();
        EXPECT_TRUE(drainEvents().empty()) << "the notification is lost";
        EXPECT_EQ(LogCapture::linesWithTag(kChangeTag),
                  (std::vector<LogLine>{{1, kChangeTag, "Error (Exception) occurred during serialization"}}));
        EXPECT_TRUE(LogCapture::contains(0, "NATIVE:handle_exception", "Unknown exception in onDataReceivedCPP"));
        const auto errors = drainErrorEvents();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].type, -2);
        // The message text starts behind the 8 header bytes and is read as a C string, so the
        // event has to carry its terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
                  "Unknown exception in onDataReceivedCPP");

        ASSERT_TRUE(vsim::notify(kTestDevice, kTestService, kTestCharacteristic, {0x02}));
        const auto changes = waitForChanges(1);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].value, std::vector<uint8_t>{0x02});
        TearDown();
    }
}

// The property value is compared as a whole: 16 is accepted, while 16 | 2 = 18 is refused although
// it contains the notify bit. A refusal comes before any registration, so neither a handler nor a
// descriptor write is left to undo.
TEST_F(WatchTest, OnlyAPlainNotifyCharacteristicIsWatched) {
    const std::pair<unsigned, int32_t> cases[] = {{16, 1}, {16 | 2, -10}, {32, -10}, {16 | 32, -10}, {8, -10}};
    for (const auto& [properties, code] : cases) {
        SCOPED_TRACE(fmt::format("properties {}", properties));
        connectWithOne(properties);
        EXPECT_EQ(watch(), code);
        EXPECT_EQ(LogCapture::contains(1, kWatchTag,
                                       fmt::format("Characteristic {} on service {} for device {:016X} not notifiable",
                                                   kTestCharacteristic, kTestService, kTestDevice)),
                  code == -10);
        EXPECT_EQ(vsim::valueChangedHandlers(kTestDevice, kTestService, kTestCharacteristic), code == 1 ? 1 : 0);
        EXPECT_EQ(vsim::descriptorWrites(kTestDevice, kTestService, kTestCharacteristic).size(), code == 1 ? 1u : 0u);
        TearDown();
    }
}

// The simulator's own source sends every 5 ms, but its counter stays at zero until a handler is
// subscribed.
TEST_F(WatchTest, ScriptedNotificationsFlowOnlyWhileSubscribed) {
    connectWithOne(kNotify, R"("notify": {"intervalMs": 5, "generator": "heartRate"})");
    EXPECT_EQ(vsim::notificationsSent(kTestDevice, kTestService, kTestCharacteristic), 0u);
    ASSERT_EQ(watch(), 1);
    const auto changes = waitForChanges(4);
    ASSERT_GE(changes.size(), 4u);
    for (const auto& c : changes) {
        ASSERT_EQ(c.value.size(), 2u);
        EXPECT_EQ(c.value[0], 0x00);  // 8-bit heart rate
        EXPECT_GE(c.value[1], 68);
        EXPECT_LE(c.value[1], 80);
    }
    // The source climbs by one per notification at its start, so a lost or swapped second value
    // would show here.
    EXPECT_EQ(changes[1].value[1], changes[0].value[1] + 1);
    ASSERT_EQ(lib().sendDisconnect(kTestDevice), 1);
    EXPECT_FALSE(vsim::subscribed(kTestDevice, kTestService, kTestCharacteristic));
}

TEST_F(WatchTest, WritesToAnEchoCharacteristicComeBackInPduSizedNotifications) {
    connect({serviceJson(
        kTestService, {characteristicJson(kTestCharacteristic, 8, fmt::format(R"("echo": "{}")", kOtherCharacteristic)),
                       characteristicJson(kOtherCharacteristic, kNotify)})});
    // The subscription has to stand before the write, because the echo comes as notifications and
    // those reach only subscribed handlers.
    ASSERT_EQ(watch(kTestService, kOtherCharacteristic), 1);
    std::vector<uint8_t> block(45);
    // The letters repeat after 26 bytes, so the pieces begin differently: offset 0 is 'A', offset
    // 20 is 'U' and offset 40 is 'O' (40 % 26 = 14). Pieces in the wrong order would therefore
    // fail the comparison with the block.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>('A' + i % 26);
    ASSERT_EQ(write(block), 1);
    const auto changes = waitForChanges(3);
    ASSERT_EQ(changes.size(), 3u);
    std::vector<uint8_t> echoed;
    std::vector<size_t> pieces;
    for (const auto& c : changes) {
        EXPECT_EQ(c.characteristicUuid, kOtherCharacteristic);
        echoed.insert(echoed.end(), c.value.begin(), c.value.end());
        pieces.push_back(c.value.size());
    }
    EXPECT_EQ(pieces, (std::vector<size_t>{20, 20, 5}));
    EXPECT_EQ(echoed, block);
}

}  // namespace
}  // namespace host
