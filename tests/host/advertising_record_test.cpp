// Advertisement records byte by byte, the single retrieval's texts, and the
// batch that loses nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"
#include "support/little_endian_bytes.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Sends hand-made advertisements through the library and compares what the batch and the single
// retrieval return, down to single bytes. A batch record holds address, rssi, name, service UUIDs
// and data sections, with counts and lengths as 4-byte little-endian numbers. The fixture starts a
// watcher, advertisements are injected in a known order, and the two retrieval helpers take them
// out of the queue. Later tests follow that queue from call to call: which record stays, which is
// dropped and how many one call takes.
constexpr const char* kRadioOnWorld = R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})";

// Little-endian pieces for writing expectations by hand.
void le(Bytes& b, uint64_t v, int size) { host::appendLittleEndian(b, v, size); }
// Adds no zero byte. Expectations that need one pass a string built with its length, such as
// std::string("T1", 3).
void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        host::freshScanningWorld(kRadioOnWorld);
        ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    }
    void TearDown() override {
        host::drainAdvertisements();  // lets producers waiting in a full queue finish
        host::lib().stopBLEAdvertisementWatcher();
        host::eventually([] { return vsim::watchers().empty(); });
        host::drainEvents();
    }

    // Injects the advertisements and waits until the library has captured them.
    static void inject(const std::vector<vsim::Advertisement>& ads) {
        for (const auto& ad : ads) {
            vsim::injectAdvertisement(ad);
            vsim::quiesce();  // keeps the queue order the injection order
        }
    }

    // Calls the batch retrieval and returns the bytes it reports as written. The 16 bytes of 0xEE
    // behind the stated size reveal a write past it, and the count starts at -1 so that an output
    // left unset shows.
    static Bytes batch(size_t bufferSize, int32_t expectedResult, int32_t& count) {
        Bytes buffer(bufferSize + 16, 0xEE);
        uint64_t written = 12345;
        count = -1;
        EXPECT_EQ(host::lib().getAdvertisementsAsByteBuffer(bufferSize, buffer.data(), &written, &count),
                  expectedResult);
        EXPECT_LE(written, bufferSize);
        for (size_t i = bufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the end";
        return {buffer.begin(), buffer.begin() + static_cast<long>(written)};
    }

    static Bytes onlyRecord() {
        int32_t count = 0;
        auto bytes = batch(1 << 16, 1, count);
        EXPECT_EQ(count, 1);
        return bytes;
    }
};

vsim::Advertisement named(uint64_t address, std::u16string name) {
    vsim::Advertisement ad;
    ad.address = address;
    ad.rssi = -70;
    ad.localName = std::move(name);
    return ad;
}

// 8 bytes of address, 4 of rssi, 4 of name length, the name's zero byte, 4 of UUID count and 4 of
// section count. The name length includes the zero byte, so it is 1 here.
TEST_F(Records, EmptyAdvertisementIs25Bytes) {
    inject({named(0x0000A1B2C3D4E5F6, u"")});
    Bytes expected;
    le(expected, 0x0000A1B2C3D4E5F6, 8);
    text(expected, "\xBA\xFF\xFF\xFF");  // -70
    le(expected, 1, 4);
    expected.push_back(0);
    le(expected, 0, 4);
    le(expected, 0, 4);
    EXPECT_EQ(onlyRecord(), expected);
}

TEST_F(Records, NamesAreUtf8WithLengthsInBytes) {
    struct Case {
        std::u16string name;
        std::string utf8;
    };
    // The second name takes 12 bytes in UTF-8, so its length field holds 13 and the record has 37
    // bytes. The surrogate pair in the third becomes one 4-byte sequence; the lone surrogate in
    // the last becomes U+FFFD.
    const std::vector<Case> cases{
        {u"abc", "abc"},
        {u"Caf\u00e9 \u6e29\u5ea6", "Caf\xC3\xA9 \xE6\xB8\xA9\xE5\xBA\xA6"},
        {u"\U0001F321 T", "\xF0\x9F\x8C\xA1 T"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},  // an unpaired surrogate
    };
    for (const auto& c : cases) {
        inject({named(1, c.name)});
        auto record = onlyRecord();
        ASSERT_EQ(record.size(), 25 + c.utf8.size());
        // The length field follows 8 bytes of address and 4 of rssi, and the text starts at byte
        // 16.
        EXPECT_EQ(host::readU32(record, 12), c.utf8.size() + 1);
        EXPECT_EQ(std::string(record.begin() + 16, record.begin() + 16 + static_cast<long>(c.utf8.size())), c.utf8);
        EXPECT_EQ(record[16 + c.utf8.size()], 0);
    }
}

TEST_F(Records, UuidsAndSectionsInPlatformOrderWithZeroBytesKept) {
    auto ad = named(0x0000F12233445566, u"T1");
    ad.rssi = -5;
    ad.serviceUuids = {vsim::shortUuid(0x180F), vsim::parseGuid("a3c87500-8ed3-4bdf-8a39-a01bebede295")};
    ad.dataSections = {{9, {'T', '1', 0, 'x', 0}}, {0, {}}, {255, {0xFF, 0xFF, 0x00, 0x00}}};
    inject({ad});

    Bytes expected;
    le(expected, 0x0000F12233445566, 8);
    le(expected, static_cast<uint32_t>(-5), 4);
    le(expected, 3, 4);
    text(expected, std::string("T1", 3));
    le(expected, 2, 4);
    text(expected, std::string("0000180f-0000-1000-8000-00805f9b34fb", 37));
    text(expected, std::string("a3c87500-8ed3-4bdf-8a39-a01bebede295", 37));
    le(expected, 3, 4);
    // A section is type, length and raw data. Because the length is stored, zero bytes inside and
    // at the end of the data are kept.
    le(expected, 9, 4), le(expected, 5, 4), text(expected, std::string("T1\0x\0", 5));
    le(expected, 0, 4), le(expected, 0, 4);
    le(expected, 255, 4), le(expected, 4, 4), text(expected, std::string("\xFF\xFF\0\0", 4));
    EXPECT_EQ(onlyRecord(), expected);
    EXPECT_EQ(expected.size(), 25u + 2 + 74 + 13 + 8 + 12);
}

TEST_F(Records, UuidCountsFromNoneToMany) {
    for (size_t count : {0u, 1u, 2u, 40u}) {
        auto ad = named(7, u"");
        for (size_t i = 0; i < count; ++i)
            ad.serviceUuids.push_back(vsim::shortUuid(static_cast<uint16_t>(0x1800 + i)));
        inject({ad});
        auto record = host::parseRecord(onlyRecord());
        ASSERT_EQ(record.serviceUuids.size(), count);
        // Each UUID takes 36 characters and its zero byte: 40 of them give 25 + 1480 = 1505.
        EXPECT_EQ(record.size, 25 + 37 * count);
        if (count > 1) {
            EXPECT_EQ(record.serviceUuids[1], "00001801-0000-1000-8000-00805f9b34fb");
        }
    }
}

struct TextOutputs {
    int32_t result = 0;
    uint64_t address = 0;
    int32_t rssi = 0;
    std::string uuids, sections, name;
    // The first 40 bytes as they are, so a test can see what lies behind the zero byte.
    Bytes rawSections;
};

TextOutputs getOne() {
    TextOutputs out;
    std::vector<char> uuids(VNB_MAX_SERVICE_UUIDS_TEXT, 'X'), sections(VNB_MAX_DATA_SECTIONS_TEXT, 'X'),
        name(VNB_MAX_LOCAL_NAME_TEXT, 'X');
    // Terminated at the very end, so that untouched buffers read as "XXX...".
    uuids.back() = sections.back() = name.back() = 0;
    out.result = host::lib().getAdvertisement(&out.address, uuids.data(), sections.data(), &out.rssi, name.data());
    out.uuids = uuids.data();
    out.sections = sections.data();
    out.name = name.data();
    out.rawSections.assign(sections.begin(), sections.begin() + 40);
    return out;
}

TEST_F(Records, SingleRetrievalTexts) {
    EXPECT_EQ(getOne().result, 0) << "empty queue";

    auto ad = named(0x0000C47F510A3E21, u"Pulse HR-7");
    ad.rssi = -58;
    ad.serviceUuids = {vsim::shortUuid(0x180D), vsim::shortUuid(0x180F)};
    ad.dataSections = {{9, {0x41, 0x42, 0x43}}, {255, {0xFF, 0xFF, 0x01}}};
    inject({ad, named(2, u"")});

    auto one = getOne();
    EXPECT_EQ(one.result, 1);
    EXPECT_EQ(one.address, 0x0000C47F510A3E21u);
    EXPECT_EQ(one.rssi, -58);
    EXPECT_EQ(one.name, "Pulse HR-7");
    EXPECT_EQ(one.uuids, "0000180d-0000-1000-8000-00805f9b34fb;0000180f-0000-1000-8000-00805f9b34fb");
    // One separator stands between the UUIDs and none after the last: 36 + 1 + 36 characters and
    // the zero byte make 74.
    EXPECT_EQ(one.uuids.size() + 1, 74u);
    EXPECT_EQ(one.sections, "Type: 9, Data: ABC\nType: 255, Data: \xFF\xFF\x01\n");

    auto empty = getOne();
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.uuids, "");
    EXPECT_EQ(empty.sections, "");
    EXPECT_EQ(getOne().result, 0);
}

TEST_F(Records, DataTextEndsAtTheFirstZeroByte) {
    auto ad = named(3, u"");
    ad.dataSections = {{9, {0x41, 0x42, 0x43}}};
    inject({ad});
    auto one = getOne();
    EXPECT_EQ(
        Bytes(one.rawSections.begin(), one.rawSections.begin() + 20),
        (Bytes{'T', 'y', 'p', 'e', ':', ' ', '9', ',', ' ', 'D', 'a', 't', 'a', ':', ' ', 0x41, 0x42, 0x43, '\n', 0}));
    EXPECT_EQ(one.rawSections[20], 'X') << "nothing written after the zero byte";

    ad.dataSections = {{22, {0x1A, 0x18, 0x00, 0x2C}}, {9, {'Z'}}};
    inject({ad});
    // Read as a C string, the text ends at the zero in the data, so neither the 2C behind it nor
    // the Z section appears.
    EXPECT_EQ(getOne().sections, "Type: 22, Data: \x1A\x18");
}

// Sizes 25, 40 and 30 as in the classic three-record case.
std::vector<vsim::Advertisement> recordsOf25And40And30() {
    auto a = named(1, u"");
    auto b = named(2, u"");
    b.dataSections = {{1, Bytes(7, 1)}};  // 25 + 8 + 7 = 40
    auto c = named(3, u"abcde");          // 30
    return {a, b, c};
}

TEST_F(Records, RecordThatDoesNotFitStaysQueuedForTheNextCall) {
    inject(recordsOf25And40And30());
    int32_t count = 0;
    // 25 + 40 = 65 fit into 70, but the third record would need 95. It stays queued, which is no
    // drop and logs nothing.
    auto first = batch(70, 1, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(first.size(), 65u);
    auto records = host::parseBatch(first, count);
    EXPECT_EQ(records[0].address, 1u);
    EXPECT_EQ(records[1].address, 2u);
    EXPECT_FALSE(host::LogCapture::contains(1, "", "Dropped advertisement: Buffer size too small"));

    auto second = batch(70, 1, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(host::parseBatch(second, count)[0].localName, "abcde");
    batch(70, 0, count);
    EXPECT_EQ(count, 0);
}

TEST_F(Records, RecordLeftAtTheFrontComesFirstAlsoForTheSingleRetrieval) {
    inject(recordsOf25And40And30());
    int32_t count = 0;
    // The 40-byte record is larger than this whole buffer, yet it is not dropped, because the call
    // already has a record to return and ends there.
    batch(30, 1, count);  // takes the first, leaves the second at the front
    ASSERT_EQ(count, 1);
    auto next = getOne();
    EXPECT_EQ(next.result, 1);
    EXPECT_EQ(next.address, 2u);
    EXPECT_EQ(getOne().address, 3u);
}

TEST_F(Records, RecordLargerThanTheWholeBufferIsDroppedAndTheBatchGoesOn) {
    inject(recordsOf25And40And30());
    int32_t count = 0;
    auto got = batch(35, 1, count);  // 25 fits, 40 can never fit, 30 fits the next call
    ASSERT_EQ(count, 1);
    EXPECT_EQ(host::parseBatch(got, count)[0].address, 1u);
    // Now the 40-byte record meets an empty buffer that is too small for it. It is dropped with
    // one log line, and the same call goes on to the 30-byte record.
    got = batch(35, 1, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(host::parseBatch(got, count)[0].address, 3u);
    EXPECT_EQ(host::LogCapture::count(1, "", "Dropped advertisement: Buffer size too small"), 1u);
}

TEST_F(Records, BufferTooSmallForAnythingDropsEachRecordOnce) {
    inject(recordsOf25And40And30());
    // Each call may end at the first record it cannot deliver; none is ever
    // delivered, each is dropped once, and the queue ends empty.
    for (int call = 0; call < 3; ++call) {
        int32_t count = -1;
        // 24 is one byte less than the smallest record.
        EXPECT_TRUE(batch(24, 0, count).empty());
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(host::LogCapture::count(1, "", "Dropped advertisement: Buffer size too small"), 3u);
    EXPECT_EQ(getOne().result, 0);
}

TEST_F(Records, BufferOfExactlyTheTotalTakesEverything) {
    inject(recordsOf25And40And30());
    int32_t count = 0;
    // 25 + 40 + 30 = 95, so a record that ends at the buffer's last byte still fits.
    auto got = batch(95, 1, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(got.size(), 95u);
    batch(95, 0, count);
}

TEST_F(Records, EmptyQueueAndBadArguments) {
    int32_t count = -1;
    EXPECT_TRUE(batch(100, 0, count).empty());
    EXPECT_EQ(count, 0);
    // One record is waiting, so a call that took or dropped something would show at the end of the
    // test.
    inject({named(9, u"")});
    uint8_t buffer[64];
    EXPECT_EQ(host::lib().getAdvertisementsAsByteBuffer(sizeof buffer, buffer, nullptr, &count), 0);
    // No buffer to fill (none, or one of size 0): nothing taken or dropped, 0 and 0.
    for (const auto& [size, target] : {std::pair<uint64_t, uint8_t*>{10, nullptr}, {0, buffer}, {0, nullptr}}) {
        // Both outputs start at 7, so the zeros below must come from the call.
        uint64_t written = 7;
        count = 7;
        EXPECT_EQ(host::lib().getAdvertisementsAsByteBuffer(size, target, &written, &count), 0);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(count, 0);
    }
    EXPECT_FALSE(host::LogCapture::contains(1, "", "Dropped advertisement: Buffer size too small"));
    EXPECT_EQ(host::drainAdvertisements().size(), 1u) << "a call with bad arguments takes nothing";
}

TEST_F(Records, OneBatchTakesAtMost1024Records) {
    auto ad = named(5, u"");
    // One task sends all 1100, so only one push can be waiting; more tasks would raise the
    // reported count above 1025.
    vsim::floodAdvertisement(ad, 1100, 1);
    // The queue holds 1024; the producing pool thread then waits in its next
    // push, with that advertisement already reported.
    uint64_t reported = 0;
    EXPECT_TRUE(host::eventually([&] {
        auto all = vsim::watchers();
        reported = all.size() == 1 ? all[0].reported : 0;
        return reported == 1025;
    })) << reported;
    int32_t count = 0;
    // 1024 records of 25 bytes take 25600 bytes, far less than this buffer, so the record limit
    // ends the batch. Emptying the queue lets the waiting task go on.
    batch(1 << 20, 1, count);
    EXPECT_EQ(count, 1024);
    vsim::quiesce();
    batch(1 << 20, 1, count);
    // 1100 - 1024 = 76: the advertisement that waited and the 75 after it.
    EXPECT_EQ(count, 76);
}

TEST_F(Records, CaptureFailureQueuesNothingAndTheNextAdvertisementWorks) {
    // The fault makes reading the data sections fail for the first advertisement and is used up by
    // it, so it has to be set before the injection.
    vsim::injectFault("BluetoothLEAdvertisement.DataSections", {vsim::FaultKind::Fail, rt::hr::fail, 0, 1});
    inject({named(1, u"lost"), named(2, u"kept")});
    auto records = host::drainAdvertisements();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].localName, "kept");
    EXPECT_TRUE(host::LogCapture::contains(0, "NATIVE:onAdvertisementReceived",
                                           "Error (Exception) occurred during processing an advertissent"));
    // The failure also reaches the host as an error event, whose message starts at byte 8 and is
    // read up to its zero byte.
    auto errors = host::drainErrorEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(errors[0].bytes.data() + 8)),
              "Unknown exception in onAdvertisementReceived");
}

}  // namespace
