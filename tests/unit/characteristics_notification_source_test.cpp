// The notification handler keeps what a characteristic object's
// notifications share per thread, for the few characteristics the thread saw
// last, and for a bounded number of threads. Whatever the thread saw before,
// each notification's message and lines must be those written out from its
// own device, service, characteristic and value. The sequences below make
// characteristics whose names differ in one of their three pieces only meet
// among one thread's sources, pass more sources through a thread than it
// keeps, and change a source's value length back and forth; once with the
// same objects notifying again, once with a new object for every
// notification (the freed one's memory taken by the next).
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "characteristics/characteristic_io.hpp"
#include "events/queues.hpp"
#include "events/text/notification_text.hpp"
#include "support/in_process_library.hpp"
#include "support/log_hold.hpp"
#include "support/notification_layout.hpp"
#include "unit/gatt_fakes.hpp"

namespace {

using fakes::Bytes;

struct NamedUuid {
    rt::guid guid;
    const char* text;
};

// The UUIDs come in threes: a base, one that differs from it in the last
// byte only, one that differs in the first only.
constexpr NamedUuid kService{{0xc0de0001, 0x7a3b, 0x4c5d, {0x9e, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}},
                             "c0de0001-7a3b-4c5d-9e8f-0123456789ab"};
constexpr NamedUuid kServiceLastByte{{0xc0de0001, 0x7a3b, 0x4c5d, {0x9e, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xac}},
                                     "c0de0001-7a3b-4c5d-9e8f-0123456789ac"};
constexpr NamedUuid kServiceFirstByte{{0xc1de0001, 0x7a3b, 0x4c5d, {0x9e, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}},
                                      "c1de0001-7a3b-4c5d-9e8f-0123456789ab"};
constexpr NamedUuid kCharacteristic{{0xc0de0002, 0x7a3b, 0x4c5d, {0x9e, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}},
                                    "c0de0002-7a3b-4c5d-9e8f-0123456789ab"};
constexpr NamedUuid kCharacteristicLastByte{
    {0xc0de0002, 0x7a3b, 0x4c5d, {0x9e, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xac}},
    "c0de0002-7a3b-4c5d-9e8f-0123456789ac"};
constexpr NamedUuid kCharacteristicFirstByte{
    {0xc1de0002, 0x7a3b, 0x4c5d, {0x9e, 0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}},
    "c1de0002-7a3b-4c5d-9e8f-0123456789ab"};
constexpr NamedUuid kOtherService{{0x0000180d, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}},
                                  "0000180d-0000-1000-8000-00805f9b34fb"};
constexpr NamedUuid kOtherCharacteristic{{0x00002a37, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}},
                                         "00002a37-0000-1000-8000-00805f9b34fb"};

constexpr uint64_t kAddress = 0x0000D0C0FFEE0042;
constexpr uint64_t kOtherAddress = 0x0000112233445566;

struct Source {
    uint64_t address;
    NamedUuid service;
    NamedUuid characteristic;
};

// The first eight are kept by a thread at once; each of 1 to 7 differs from
// the first in one piece of the key only.
const Source kSources[] = {
    {kAddress, kService, kCharacteristic},
    {kAddress + 1, kService, kCharacteristic},                    // the address's lowest byte
    {kAddress, kServiceLastByte, kCharacteristic},                // the service's last byte
    {kAddress, kService, kCharacteristicLastByte},                // the characteristic's last byte
    {kAddress, kServiceFirstByte, kCharacteristic},               // the service's first byte
    {kAddress, kService, kCharacteristicFirstByte},               // the characteristic's first byte
    {kAddress ^ (uint64_t{1} << 40), kService, kCharacteristic},  // the address's highest byte
    {kAddress, kCharacteristic, kService},                        // service and characteristic swapped
    {kAddress + 1, kServiceLastByte, kCharacteristicLastByte},
    {kOtherAddress, kOtherService, kOtherCharacteristic},
};
constexpr size_t kSourceCount = std::size(kSources);
constexpr size_t kKeptTogether = 8;

// Each length differs from the one before it but one, and comes back later;
// 64 and 65 lie on either side of the longest value a source keeps.
constexpr size_t kLengths[] = {20, 3, 20, 0, 300, 300, 1, 64, 65};
constexpr size_t kLengthCount = std::size(kLengths);

struct Step {
    size_t source;
    size_t length;
};

std::vector<Step> interleavedSteps() {
    std::vector<Step> steps;
    // Rounds over the sources a thread keeps together: after the first,
    // every notification finds its source, mostly with another length.
    for (size_t round = 0; round < 5; ++round)
        for (size_t s = 0; s < kKeptTogether; ++s) steps.push_back({s, kLengths[(round + s) % kLengthCount]});
    // Rounds over more sources than are kept: each replaces the oldest.
    for (size_t round = 0; round < 3; ++round)
        for (size_t s = 0; s < kSourceCount; ++s) steps.push_back({s, kLengths[(3 * round + s) % kLengthCount]});
    // Each source on its own, through every length in turn.
    for (size_t s = kSourceCount; s-- > 0;)
        for (size_t length : kLengths) steps.push_back({s, length});
    return steps;
}

Bytes valueOf(size_t step, size_t length) {
    Bytes value(length);
    for (size_t i = 0; i < length; ++i) value[i] = static_cast<uint8_t>(step * 37 + i * 11 + 1);
    return value;
}

rt::Ref<rt::IGattCharacteristic> characteristicOf(const Source& source) {
    return fakes::characteristicOf(source.address, source.service.guid, source.characteristic.guid);
}

// The notification's message and its four lines must be those written out
// from the layout.
void expectReported(const Source& source, const Bytes& value) {
    const auto payload = host::changedPayload(source.address, source.service.text, source.characteristic.text, value);
    vnb::QueuedMessage message;
    ASSERT_TRUE(vnb::eventQueue().tryPop(message));
    EXPECT_EQ(message.eventType, 1);
    EXPECT_EQ(Bytes(message.data(), message.data() + message.length), host::eventMessage(1, payload));
    vnb::QueuedMessage more;
    EXPECT_FALSE(vnb::eventQueue().tryPop(more));
    EXPECT_EQ(host::LogCapture::lines(),
              host::notificationLines(source.address, source.service.text, source.characteristic.text, value));
}

// Notifies `value` from `characteristic`, whose names are `source`'s, on the
// calling thread.
void expectNotification(const rt::Ref<rt::IGattCharacteristic>& characteristic, const Source& source,
                        const Bytes& value) {
    host::LogCapture::clear();
    vnb::onDataReceivedCPP(characteristic, std::make_shared<fakes::FakeValueChangedArgs>(value));
    expectReported(source, value);
}

void expectNotification(const Source& source, const Bytes& value) {
    expectNotification(characteristicOf(source), source, value);
}

class NotificationSources : public host::InProcessLibrary {};

TEST_F(NotificationSources, EachNotificationCarriesItsOwnSourceAndLengthWhateverCameBefore) {
    for (bool sameObjects : {true, false}) {
        SCOPED_TRACE(sameObjects ? "the same objects" : "a new object each time");
        std::vector<rt::Ref<rt::IGattCharacteristic>> objects;
        for (const auto& source : kSources) objects.push_back(characteristicOf(source));
        const auto steps = interleavedSteps();
        for (size_t i = 0; i < steps.size() && !HasFailure(); ++i) {
            SCOPED_TRACE(fmt::format("step {}: source {}, {} bytes", i, steps[i].source, steps[i].length));
            const Source& source = kSources[steps[i].source];
            if (sameObjects)
                expectNotification(objects[steps[i].source], source, valueOf(i, steps[i].length));
            else
                expectNotification(source, valueOf(i, steps[i].length));
        }
    }
}

// More threads notify than keep texts at once, each from a characteristic of
// its own, and all stay alive until every one has notified: no more than the
// bound hold texts, every notification is its own, and the texts are handed
// back as the threads end.
TEST_F(NotificationSources, NoMoreThreadsThanTheBoundKeepTexts) {
    constexpr size_t kThreads = vnb::kThreadsKeepingTexts + 4;
    const Bytes value = valueOf(1, 20);
    host::LogCapture::clear();
    std::vector<Source> sources;
    for (size_t t = 0; t < kThreads; ++t) sources.push_back({kOtherAddress + t, kService, kCharacteristic});
    std::latch notified(kThreads + 1);
    std::latch finish(1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            vnb::onDataReceivedCPP(characteristicOf(sources[t]), std::make_shared<fakes::FakeValueChangedArgs>(value));
            notified.count_down();
            finish.wait();
        });
    }
    notified.arrive_and_wait();
    EXPECT_EQ(vnb::threadsHoldingTexts(), vnb::kThreadsKeepingTexts);
    finish.count_down();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(vnb::threadsHoldingTexts(), 0u);

    std::multiset<Bytes> expected;
    const auto text = [](const host::LogLine& line) {
        return fmt::format("{} {} {}", line.level, line.tag, line.message);
    };
    std::multiset<std::string> expectedLines;
    for (const auto& source : sources) {
        expected.insert(host::eventMessage(
            1, host::changedPayload(source.address, source.service.text, source.characteristic.text, value)));
        for (const auto& line :
             host::notificationLines(source.address, source.service.text, source.characteristic.text, value))
            expectedLines.insert(text(line));
    }
    std::multiset<std::string> lines;
    for (const auto& line : host::LogCapture::lines()) lines.insert(text(line));
    EXPECT_EQ(lines, expectedLines);
    std::multiset<Bytes> got;
    vnb::QueuedMessage message;
    while (vnb::eventQueue().tryPop(message)) got.insert(Bytes(message.data(), message.data() + message.length));
    EXPECT_EQ(got, expected);
    // And a thread that comes later keeps its texts again.
    std::thread([&] {
        expectNotification(sources[0], value);
        EXPECT_EQ(vnb::threadsHoldingTexts(), 1u);
    }).join();
}

// The same characteristic of the same service on two threads, of another
// device on the second. The first thread stands at its first line, its
// source in hand, while the second passes more sources than a thread keeps:
// the first thread's remaining lines still name its own device.
TEST_F(NotificationSources, AnotherThreadsSourcesAreNotThisOnes) {
    const Source held{kAddress, kService, kCharacteristic};
    const Bytes heldValue = valueOf(0, 20);
    const auto heldLines =
        host::notificationLines(held.address, held.service.text, held.characteristic.text, heldValue);
    std::thread first;
    {
        host::LogHold hold("NATIVE:onCharacteristicChange", "Received data from ", &::setLogCallback);
        host::LogCapture::clear();  // the lines of installing the sink
        first = std::thread([&] {
            vnb::onDataReceivedCPP(fakes::characteristicOf(held.address, held.service.guid, held.characteristic.guid),
                                   std::make_shared<fakes::FakeValueChangedArgs>(heldValue));
        });
        if (!hold.waitUntilHeld()) {
            hold.release();
            first.join();
            return;
        }
        EXPECT_EQ(host::LogCapture::lines(), std::vector<host::LogLine>{heldLines[0]});
        for (size_t i = 0; i <= kKeptTogether; ++i) {
            SCOPED_TRACE(fmt::format("second thread, device {}", i));
            expectNotification({kOtherAddress + i, kService, kCharacteristic}, valueOf(i + 1, 3));
        }
        host::LogCapture::clear();
    }
    first.join();
    EXPECT_EQ(host::LogCapture::lines(), std::vector<host::LogLine>(heldLines.begin() + 1, heldLines.end()));
    vnb::QueuedMessage message;
    ASSERT_TRUE(vnb::eventQueue().tryPop(message));
    EXPECT_EQ(Bytes(message.data(), message.data() + message.length),
              host::eventMessage(
                  1, host::changedPayload(held.address, held.service.text, held.characteristic.text, heldValue)));
}

}  // namespace
