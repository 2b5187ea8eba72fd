// Allocation failure inside the library, as a host meets it: every export
// that allocates reports "bad allocation" as an error event and returns its
// failure result; onEvent and the notification handlers drop what they were
// building and go on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "host/library_allocation_failure.hpp"
#include "support/advertising_host.hpp"
#include "support/connection_fixture.hpp"
#include "support/host_library.hpp"

namespace {

using host::kBatteryLevel;
using host::kBatteryService;
using host::kHeartRateMeasurement;
using host::kHeartRateService;
using host::kPulse;
using host::lib;

constexpr const char* kEchoService = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
constexpr const char* kEchoRx = "a3c87501-8ed3-4bdf-8a39-a01bebede295";

std::string textOf(const host::EventMessage& event) {
    return std::string(reinterpret_cast<const char*>(event.bytes.data() + 8));
}

struct ExportCase {
    const char* name;
    void (*prepare)();
    std::function<int32_t()> call;
    int32_t failureResult;
    const char* context;
};

int32_t pollOneAdvertisement() {
    std::vector<char> name(VNB_MAX_LOCAL_NAME_TEXT), uuids(VNB_MAX_SERVICE_UUIDS_TEXT),
        sections(VNB_MAX_DATA_SECTIONS_TEXT);
    uint64_t address = 0;
    int32_t rssi = 0;
    return lib().getAdvertisement(&address, uuids.data(), sections.data(), &rssi, name.data());
}

void nothing() {}

void connectTwo() {
    ASSERT_EQ(lib().connectToDevice(kPulse, 0), 3);
    ASSERT_EQ(lib().connectToDevice(host::kEcho, 0), 3);
}

// Two records queued, and the watcher gone again, so that no capture runs
// while the export does. The two are injected and waited for: an
// advertiser's advertisement counted as reported may still be on its way to
// the handler when the stop removes it, and never be queued.
void advertisementsQueued() {
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    ASSERT_TRUE(host::eventually([] { return !vsim::watchers().empty(); }));
    for (uint64_t address : {0xA1u, 0xA2u}) {
        vsim::Advertisement ad;
        ad.address = address;
        ad.serviceUuids = {vsim::shortUuid(0x180D)};  // a text too long to keep inside its string
        vsim::injectAdvertisement(ad);
    }
    vsim::quiesce();
    ASSERT_EQ(lib().stopBLEAdvertisementWatcher(), 3);
    ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
    vsim::quiesce();
}

const std::vector<ExportCase> kExports{
    {"checkBluetooth", nothing, [] { return lib().checkBluetooth(); }, -100, "checkBluetooth"},
    {"startBluetooth", nothing, [] { return lib().startBluetooth(); }, -100, "startBluetooth"},
    {"stopBluetooth", nothing, [] { return lib().stopBluetooth(); }, -100, "stopBluetooth"},
    {"startBLEAdvertisementWatcher", nothing, [] { return lib().startBLEAdvertisementWatcher("", -127, -128, 0); },
     -100, "startBLEAdvertisementWatcher"},
    {"getAdvertisement", advertisementsQueued, pollOneAdvertisement, 0, "getAdvertisement"},
    {"connectToDevice", nothing, [] { return lib().connectToDevice(kPulse, 0); }, -100,
     "connectToDevice (check Bluetooth)"},
    {"discoverServices", connectTwo, [] { return lib().discoverServices(kPulse, 0); }, -100, "discoverServices"},
    {"checkService", connectTwo, [] { return lib().checkService(kPulse, kHeartRateService); }, -100, "checkService"},
    {"checkCharacteristic", connectTwo,
     [] { return lib().checkCharacteristic(kPulse, kHeartRateService, kHeartRateMeasurement, 0); }, -100,
     "checkCharacteristic"},
    {"getMaxPduSize", connectTwo, [] { return lib().getMaxPduSize(kPulse); }, -100, "getMaxPduSize"},
    {"activateGATTSessionCallback", connectTwo, [] { return lib().activateGATTSessionCallback(kPulse); }, -100,
     "activateGATTSessionCallback"},
    {"writeCharacteristic", connectTwo,
     [] {
         const uint8_t data[] = {1, 2, 3};
         return lib().writeCharacteristic(host::kEcho, kEchoService, kEchoRx, data, sizeof data);
     },
     -100, "writeCharacteristic"},
    {"readCharacteristic", connectTwo,
     [] {
         uint8_t value[8];
         size_t received = 0;
         return lib().readCharacteristic(kPulse, kBatteryService, kBatteryLevel, sizeof value, value, &received);
     },
     -100, "readCharacteristic"},
    {"watchCharacteristicChanges", connectTwo,
     [] { return lib().watchCharacteristicChanges(kPulse, kHeartRateService, kHeartRateMeasurement); }, -100,
     "watchCharacteristicChanges"},
    {"sendDisconnect", connectTwo, [] { return lib().sendDisconnect(kPulse); }, -100, "sendDisconnect"},
};

class NextLibraryAllocationFails : public host::ConnectionTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(NextLibraryAllocationFails, IsReportedAsBadAllocationWithTheFailureResult) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.prepare());
    host::LogCapture::clear();
    int32_t result = 0;
    {
        host::FailLibraryAllocations failing(1);
        result = c.call();
        EXPECT_EQ(failing.failed(), 1) << "the export allocates on its calling thread";
    }
    EXPECT_EQ(result, c.failureResult);
    const auto errors = host::drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, -1);
    EXPECT_EQ(textOf(errors[0]), std::string(c.context) + ": Caught exception: bad allocation");
    EXPECT_EQ(host::LogCapture::count(0, "NATIVE:handle_exception", textOf(errors[0])), 1u);
    EXPECT_NE(c.call(), c.failureResult) << "the next call, with memory, works";
    lib().stopBLEAdvertisementWatcher();
    host::eventually([] { return vsim::watchers().empty(); });
}

INSTANTIATE_TEST_SUITE_P(Exports, NextLibraryAllocationFails, ::testing::ValuesIn(kExports),
                         [](const auto& param) { return std::string(param.param.name); });

// The export's own line when its first allocation fails: checkCharacteristic
// fails before the steps with a line about the characteristic, the session
// exports after the registry has answered for the device.
struct OwnLineCase {
    const char* name;
    std::function<int32_t()> call;
    const char* tag;
    std::string line;
};

const std::vector<OwnLineCase> kOwnLines{
    {"checkCharacteristic",
     [] { return lib().checkCharacteristic(kPulse, kHeartRateService, kHeartRateMeasurement, 0); },
     "NATIVE:checkCharacteristic", "Error (Exception) occurred during checkCharacteristic"},
    {"getMaxPduSize", [] { return lib().getMaxPduSize(kPulse); }, "NATIVE:getMaxPduSize",
     "Error (Exception) occurred during getMaxPduSize for device " + host::hex16(kPulse)},
    {"activateGATTSessionCallback", [] { return lib().activateGATTSessionCallback(kPulse); },
     "NATIVE:activateGATTSessionCallback",
     "Error (Exception) occurred during activation of GATT session callback for device " + host::hex16(kPulse)},
};

class FirstAllocationFails : public host::ConnectionTest, public ::testing::WithParamInterface<OwnLineCase> {};

TEST_P(FirstAllocationFails, TheExportLogsItsOwnLineOnce) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectTwo());
    host::LogCapture::clear();
    {
        host::FailLibraryAllocations failing(1);
        EXPECT_EQ(c.call(), -100);
    }
    std::vector<host::LogLine> ownLines;
    for (const auto& line : host::LogCapture::lines())
        if (line.level == 0 && line.tag == c.tag) ownLines.push_back(line);
    EXPECT_EQ(ownLines, (std::vector<host::LogLine>{{0, c.tag, c.line}}));
    host::drainErrorEvents();
}

INSTANTIATE_TEST_SUITE_P(Exports, FirstAllocationFails, ::testing::ValuesIn(kOwnLines),
                         [](const auto& param) { return std::string(param.param.name); });

// The exports that need no memory of their own give nothing to fail.
TEST(LibraryAllocations, BatchesAndEventPollsCopyWithoutAllocating) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}],
      "advertisers": [{"address": 1, "intervalMs": 5, "name": "n"}]})");
    ASSERT_NO_FATAL_FAILURE(advertisementsQueued());
    ASSERT_NO_FATAL_FAILURE(advertisementsQueued());  // and two WatcherStopped events
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t written = 0;
    int32_t count = 0;
    size_t length = 0;
    int32_t type = 0;
    host::FailLibraryAllocations failing(1);
    EXPECT_EQ(lib().getAdvertisementsAsByteBuffer(buffer.size(), buffer.data(), &written, &count), 1);
    EXPECT_EQ(lib().getEvent(&type, buffer.size(), buffer.data(), &length), 1);
    EXPECT_EQ(lib().getEventsAsByteBuffer(buffer.size(), buffer.data(), &length, &count), 1);
    EXPECT_EQ(lib().getErrorEvent(&type, buffer.size(), buffer.data(), &length), 0);
    EXPECT_EQ(failing.seen(), 0);
}

class LibraryAllocationsInHandlers : public host::ConnectionTest {};

constexpr const char* kEchoTx = "a3c87502-8ed3-4bdf-8a39-a01bebede295";

// A notification as the echo device sends it, with the next library
// allocation on any thread failing.
int notifyWithoutMemory(const std::vector<uint8_t>& value) {
    host::FailLibraryAllocations failing(1, host::AllocatingThreads::Any);
    EXPECT_EQ(vsim_notify(host::kEcho, kEchoService, kEchoTx, value.data(), value.size()), 0);
    vsim::quiesce();
    return failing.failed();
}

void expectTheNextNotificationArrives() {
    const uint8_t value[] = {0x42};
    ASSERT_EQ(vsim_notify(host::kEcho, kEchoService, kEchoTx, value, sizeof value), 0);
    vsim::quiesce();
    const auto events = host::drainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
}

// A short value is laid out on the stack and its lines fit the log's own
// room, while a message a little too long to travel inside its queue slot
// (75 value bytes make 169, one past the slot's 168) gets a buffer of its own
// in onEvent: that buffer is the first allocation, and onEvent drops that
// event and says why.
TEST_F(LibraryAllocationsInHandlers, OnEventDropsTheEventItHasNoMemoryFor) {
    connect(host::kEcho);
    ASSERT_EQ(lib().watchCharacteristicChanges(host::kEcho, kEchoService, kEchoTx), 1);
    host::LogCapture::clear();
    EXPECT_EQ(notifyWithoutMemory(std::vector<uint8_t>(75, 0x42)), 1);
    EXPECT_TRUE(host::drainEvents().empty());
    EXPECT_TRUE(host::drainErrorEvents().empty()) << "the caller is not told";
    std::vector<host::LogLine> failures;
    for (const auto& line : host::LogCapture::lines())
        if (line.level == 0) failures.push_back(line);
    EXPECT_EQ(failures, (std::vector<host::LogLine>{
                            {0, "NATIVE:onEvent", "exception occurred during event message serialization"},
                            {0, "NATIVE:onEvent", "bad allocation"}}));
    expectTheNextNotificationArrives();
}

// One byte shorter, the message travels inside its slot: onEvent asks for no
// memory, so the failing allocation is not its and the event arrives. (The
// 32-bit library's standard-error copy of the last, longest line still asks,
// after the push, and writes that line in pieces instead.)
TEST_F(LibraryAllocationsInHandlers, ANotificationWhoseMessageFitsItsSlotNeedsNoMemoryInOnEvent) {
    connect(host::kEcho);
    ASSERT_EQ(lib().watchCharacteristicChanges(host::kEcho, kEchoService, kEchoTx), 1);
    notifyWithoutMemory(std::vector<uint8_t>(74, 0x42));
    const auto events = host::drainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].bytes.size(), 8u + 86u + 74u);
}

// A long value needs the heap in the handler itself, whose guard reports.
TEST_F(LibraryAllocationsInHandlers, AValueChangedHandlerWithoutMemoryReportsAndTheNextNotificationArrives) {
    connect(host::kEcho);
    ASSERT_EQ(lib().watchCharacteristicChanges(host::kEcho, kEchoService, kEchoTx), 1);
    host::LogCapture::clear();
    EXPECT_EQ(notifyWithoutMemory(std::vector<uint8_t>(600, 0x42)), 1);
    const auto errors = host::drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(textOf(errors[0]), "onDataReceivedCPP: Caught exception: bad allocation");
    EXPECT_TRUE(host::drainEvents().empty()) << "nothing half-built reaches the host";
    EXPECT_TRUE(host::LogCapture::contains(1, "NATIVE:onCharacteristicChange",
                                           "Error (Exception) occurred during serialization"));
    expectTheNextNotificationArrives();
}

// The session handlers have no guard: the notification ends, the runtime's
// delegate absorbs the failure, and nothing reaches the host.
TEST_F(LibraryAllocationsInHandlers, APduSizeHandlerWithoutMemoryEndsQuietlyAndTheNextChangeArrives) {
    connect(kPulse, true);
    const int64_t absorbed = vsim::absorbedHandlerFailures();
    {
        host::FailLibraryAllocations failing(1, host::AllocatingThreads::Any);
        ASSERT_EQ(vsim_set_max_pdu_size(kPulse, 100), 0);
        vsim::quiesce();
        EXPECT_EQ(failing.failed(), 1);
    }
    EXPECT_EQ(vsim::absorbedHandlerFailures(), absorbed + 1);
    EXPECT_TRUE(host::drainEvents().empty());
    EXPECT_TRUE(host::drainErrorEvents().empty());

    ASSERT_EQ(vsim_set_max_pdu_size(kPulse, 120), 0);
    vsim::quiesce();
    const auto events = host::drainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 4);
}

TEST_F(LibraryAllocationsInHandlers, AStoppedHandlerWithoutMemoryReportsAndStillEndsTheScan) {
    vsim::loadWorldJson(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");  // no capture competes
    ASSERT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    {
        host::FailLibraryAllocations failing(1, host::AllocatingThreads::Any);
        ASSERT_EQ(vsim_stop_watchers(0), 0);
        ASSERT_TRUE(host::eventually([] { return vsim::watchers().empty(); }));
        vsim::quiesce();
    }
    const auto errors = host::drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(textOf(errors[0]), "onStopped: Caught exception: bad allocation");
    host::drainAdvertisements();
    EXPECT_EQ(lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2) << "the state was cleared";
    EXPECT_EQ(lib().stopBLEAdvertisementWatcher(), 3);
    host::eventually([] { return vsim::watchers().empty(); });
}

}  // namespace
