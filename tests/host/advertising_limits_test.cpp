// Advertisements within what a radio can carry: the world refuses content no
// advertiser could send, an advertiser given as raw bytes reaches the host
// with every field read from those bytes, and the single retrieval never
// writes past the buffer sizes the header promises, whatever it is handed.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// Checks how much one advertiser may send and that its content reaches the host intact. The first
// tests only load worlds from JSON and look at what the simulator accepts; the later ones scan and
// read the records through the library. Helpers build JSON and hexadecimal texts of exact size, so
// that a case can sit on a limit or just past it. The last tests compare the lengths of the
// returned texts with the header's buffer sizes, and one injects larger advertisements directly.
constexpr uint64_t kAdvertiser = 0x00000000000000A1;

// One advertiser at kAdvertiser with `fields` (JSON members).
std::string worldWith(const std::string& fields) {
    // 161 is kAdvertiser in decimal, A1 in hexadecimal, the form in which refusals name it.
    return R"({"radios": [{"kind": "Bluetooth", "state": "On"}], "advertisers": [{"address": 161, "intervalMs": 50, )" +
           fields + "}]}";
}

// One structure in hexadecimal: length, type, `dataBytes` bytes of 0x5A.
std::string structure(unsigned type, size_t dataBytes) {
    // The length byte counts the type as well, so 3 data bytes of type FF give "04 FF 5A 5A 5A".
    // Above 254 data bytes the length would no longer fit two digits.
    std::string hex = fmt::format("{:02X} {:02X}", dataBytes + 1, type);
    for (size_t i = 0; i < dataBytes; ++i) hex += " 5A";
    return hex;
}

// `total` bytes of advertising data in as few structures as a device uses.
std::string dataOf(size_t total) {
    std::string hex;
    for (; total > 0;) {
        // A structure takes at most 256 bytes: the length byte and the 255 it can count. 1650
        // becomes six of 256 and one of 114. The last piece must have at least 2 bytes, because
        // take - 2 is unsigned.
        const size_t take = total > 256 ? 256 : total;
        hex += (hex.empty() ? "" : " ") + structure(0xFF, take - 2);
        total -= take;
    }
    return hex;
}

// Distinct 16-bit UUIDs without a zero byte, which would end the data text.
std::string shortUuids(size_t count) {
    std::string list;
    // The low byte runs from 1 to 255 before the high byte moves on: 2001 to 20FF, then 2101. The
    // last of 818 UUIDs is 2335.
    for (size_t i = 0; i < count; ++i)
        list += fmt::format("{}\"{:02X}{:02X}\"", i ? ", " : "", 0x20 + i / 255, 1 + i % 255);
    return "[" + list + "]";
}

size_t airBytes(const vsim::Advertisement& ad) {
    size_t bytes = 0;
    for (const auto& section : ad.dataSections) bytes += 2 + section.data.size();
    return bytes;
}

// One limit from both sides: the first fields must load, the second must be refused with the
// mentioned words in the message.
struct LimitCase {
    const char* limit;
    std::string atTheLimit;  // advertiser fields that fill it exactly
    size_t bytesAtTheLimit;
    std::string pastIt;  // one byte more
    const char* mentions;
};

TEST(AdvertisingLimits, AtTheLimitAcceptedOneBytePastRefusedNamingAdvertiserAndLimit) {
    const std::string longName(255, 'n');
    // The 128-bit case adds 18 bytes of UUID, 3 of flags, 3 of power and 7 of section to reach 31.
    // A legacy list of 14 short UUIDs takes 30, and a fifteenth makes it 32. An extended structure
    // holds 127 short UUIDs, so 818 need seven: 14 header bytes and 1636 of UUIDs make 1650. The
    // scan response has 31 bytes of its own, hence 34 together with the flags.
    const std::vector<LimitCase> cases{
        {"legacy data", R"("data": ")" + dataOf(31) + "\"", 31, R"("data": ")" + dataOf(32) + "\"", "at most 31"},
        {"legacy scan response", R"("flags": 6, "scanResponse": ")" + dataOf(31) + "\"", 34,
         R"("flags": 6, "scanResponse": ")" + dataOf(32) + "\"", "scan response"},
        {"extended data", R"("extended": true, "data": ")" + dataOf(1650) + "\"", 1650,
         R"("extended": true, "data": ")" + dataOf(1651) + "\"", "at most 1650"},
        {"one structure",
         R"("extended": true, "sections": [{"type": 255, "data": ")" + std::string(254 * 2, 'A') + "\"}]", 256,
         R"("extended": true, "sections": [{"type": 255, "data": ")" + std::string(255 * 2, 'A') + "\"}]",
         "at most 254"},
        {"legacy name", "\"name\": \"" + longName.substr(0, 29) + "\"", 31,
         "\"name\": \"" + longName.substr(0, 30) + "\"", "at most 31"},
        {"extended name", "\"extended\": true, \"name\": \"" + longName.substr(0, 254) + "\"", 256,
         "\"extended\": true, \"name\": \"" + longName + "\"", "local name"},
        {"legacy 16-bit UUIDs", "\"serviceUuids\": " + shortUuids(14), 30, "\"serviceUuids\": " + shortUuids(15),
         "at most 31"},
        {"extended 16-bit UUIDs split into structures", "\"extended\": true, \"serviceUuids\": " + shortUuids(818),
         1650, "\"extended\": true, \"serviceUuids\": " + shortUuids(819), "at most 1650"},
        {"legacy 128-bit UUID", R"("serviceUuids": ["a3c87500-8ed3-4bdf-8a39-a01bebede295"], "flags": 6, "txPower": 0,
           "sections": [{"type": 0, "data": "00 00 00 00 00"}])",
         31,
         R"("serviceUuids": ["a3c87500-8ed3-4bdf-8a39-a01bebede295"], "flags": 6, "txPower": 0,
           "sections": [{"type": 0, "data": "00 00 00 00 00 00"}])",
         "at most 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_NO_THROW(vsim::loadWorldJson(worldWith(c.atTheLimit)));
        const auto loaded = vsim::advertisers();
        ASSERT_EQ(loaded.size(), 1u);
        // Proves that the case fills the limit exactly, so that the refusal below is really about
        // the next step.
        EXPECT_EQ(airBytes(loaded[0].advertisement), c.bytesAtTheLimit);
        try {
            vsim::loadWorldJson(worldWith(c.pastIt));
            ADD_FAILURE() << "accepted one byte past the limit";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("advertiser 00000000000000A1"), std::string::npos) << what;
            EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
        }
    }
    vsim::resetWorld();
}

TEST(AdvertisingLimits, BytesNoAdvertiserWritesAreRefused) {
    struct Case {
        const char* fields;
        const char* mentions;
    };
    // The first case announces 5 bytes where 3 follow. The next two carry UUID lists of 3 and 5
    // bytes, no multiple of 2 or 16. Then come a company and a service UUID with 1 byte instead of
    // 2. The rest combine fields that exclude each other or give a number where a text belongs.
    const std::vector<Case> cases{
        {R"("data": "05 FF 01 02")", "claims 5 bytes"},
        {R"("data": "04 03 0D 18 01")", "16-bit UUIDs"},
        {R"("extended": true, "data": "06 07 01 02 03 04 05")", "128-bit UUIDs"},
        {R"("data": "02 FF 01")", "company"},
        {R"("data": "02 16 1A")", "service data"},
        {R"("data": "02 01 06", "name": "x")", "not both"},
        {R"("extended": true, "scanResponse": "02 01 06")", "scanResponse"},
        {R"("scanResponse": 7)", "scanResponse"},
    };
    for (const auto& c : cases) {
        try {
            vsim::loadWorldJson(worldWith(c.fields));
            ADD_FAILURE() << "accepted: " << c.fields;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
    vsim::resetWorld();
}

// Tests that scan several worlds also call TearDown by hand between them, so it has to work when
// run twice in a row.
class OneAdvertisement : public ::testing::Test {
protected:
    void TearDown() override {
        host::lib().stopBLEAdvertisementWatcher();
        host::eventually([] { return vsim::watchers().empty(); });
        // Drained only after the watcher is gone; otherwise a late record could turn up in the
        // next scan.
        host::drainAdvertisements();
        host::drainEvents();
        vsim::resetWorld();
    }

    static void scan(const std::string& world) {
        host::freshScanningWorld(world);
        ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    }

    // The advertiser repeats every 50 ms, so several records may come back and callers look at the
    // first. On a timeout the check fails and the result is empty.
    static std::vector<host::ParsedRecord> firstRecords() {
        std::vector<host::ParsedRecord> records;
        EXPECT_TRUE(host::eventually([&] {
            records = host::drainAdvertisements();
            return !records.empty();
        }));
        return records;
    }
};

// UUID bytes arrive lowest first: 0D 18 reads as 180d and 78 56 34 12 as 12345678. The padding
// zero yields no section. Sections keep their order on air, advertising data before scan response.
TEST_F(OneAdvertisement, RawBytesComeBackAsNameUuidsAndSectionsThatAgree) {
    // Advertising data (with a byte of padding) and scan response, 31 bytes each.
    scan(worldWith(R"("data": "02 01 06  03 02 0D 18  05 05 78 56 34 12  0B 09 50 75 6C 73 65 20 48 52 2D 37 )"
                   R"(04 FF FF FF 01  00",)"
                   R"("scanResponse": "11 07 95 E2 ED EB 1B A0 39 8A DF 4B D3 8E 00 75 C8 A3  04 08 50 75 6C )"
                   R"(02 0A FC  04 16 1A 18 E7")"));
    const auto records = firstRecords();
    ASSERT_FALSE(records.empty());
    const auto& r = records.front();
    EXPECT_EQ(r.address, kAdvertiser);
    EXPECT_EQ(r.localName, "Pulse HR-7") << "the complete name wins over the shortened one";
    EXPECT_EQ(r.serviceUuids,
              (std::vector<std::string>{"0000180d-0000-1000-8000-00805f9b34fb", "12345678-0000-1000-8000-00805f9b34fb",
                                        "a3c87500-8ed3-4bdf-8a39-a01bebede295"}));
    const std::vector<vsim::DataSection> sections{
        {0x01, {0x06}},
        {0x02, {0x0D, 0x18}},
        {0x05, {0x78, 0x56, 0x34, 0x12}},
        {0x09, {'P', 'u', 'l', 's', 'e', ' ', 'H', 'R', '-', '7'}},
        {0xFF, {0xFF, 0xFF, 0x01}},
        {0x07, {0x95, 0xE2, 0xED, 0xEB, 0x1B, 0xA0, 0x39, 0x8A, 0xDF, 0x4B, 0xD3, 0x8E, 0x00, 0x75, 0xC8, 0xA3}},
        {0x08, {'P', 'u', 'l'}},
        {0x0A, {0xFC}},
        {0x16, {0x1A, 0x18, 0xE7}},
    };
    EXPECT_EQ(r.dataSections, sections);

    // The simulator's own reading of the same bytes: FC as a signed byte is -4, FF FF 01 splits
    // into company FFFF and data 01, and 1A 18 E7 into UUID 181A and data E7.
    const auto ad = vsim::advertisers().at(0).advertisement;
    EXPECT_EQ(ad.flags, uint8_t{6});
    EXPECT_EQ(ad.txPower, int8_t{-4});
    EXPECT_EQ(ad.manufacturerData, (std::vector<vsim::ManufacturerData>{{0xFFFF, {0x01}}}));
    EXPECT_EQ(ad.serviceData, (std::vector<vsim::ServiceData>{{vsim::shortUuid(0x181A), {0xE7}}}));
}

TEST_F(OneAdvertisement, TheFriendlyFormIsTheSameBytes) {
    // The name stands first in the JSON, yet the bytes must come as flags, UUIDs, name and
    // manufacturer data, as in the hexadecimal form below.
    scan(worldWith(R"("name": "Pulse HR-7", "flags": 6, "serviceUuids": ["180D"],
                      "manufacturerData": [{"company": 65535, "data": "01 02"}])"));
    const auto friendly = firstRecords().front();
    // Ends the first scan and empties the queue, so the second read cannot return a record of the
    // friendly form.
    TearDown();
    scan(worldWith(R"("data": "02 01 06  03 03 0D 18  0B 09 50 75 6C 73 65 20 48 52 2D 37  05 FF FF FF 01 02")"));
    const auto raw = firstRecords().front();
    EXPECT_EQ(friendly.localName, raw.localName);
    EXPECT_EQ(friendly.serviceUuids, raw.serviceUuids);
    EXPECT_EQ(friendly.dataSections, raw.dataSections);
}

// Texts of one advertisement in heap buffers of exactly the header's sizes,
// so that AddressSanitizer sees a byte written past any of them.
struct HeaderSizedBuffers {
    std::vector<char> name = std::vector<char>(VNB_MAX_LOCAL_NAME_TEXT);
    std::vector<char> uuids = std::vector<char>(VNB_MAX_SERVICE_UUIDS_TEXT);
    std::vector<char> sections = std::vector<char>(VNB_MAX_DATA_SECTIONS_TEXT);
    uint64_t address = 0;
    int32_t rssi = 0;

    int32_t take() { return host::lib().getAdvertisement(&address, uuids.data(), sections.data(), &rssi, name.data()); }
    // Each text ends inside its buffer.
    static size_t length(const std::vector<char>& text) {
        // The search is bounded by the buffer, so a text without its zero byte is reported instead
        // of read past the end.
        const void* zero = std::memchr(text.data(), 0, text.size());
        EXPECT_NE(zero, nullptr);
        return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text.data()) : text.size();
    }
};

struct BoundCase {
    const char* what;
    size_t nameLength, uuidsLength, sectionsLength;  // without the zero byte
    const char* cutLine;                             // nullptr: nothing is cut
};

class HeaderBounds : public OneAdvertisement {
protected:
    // Takes one record and compares its text lengths and the cut message. The log must hold no
    // earlier line with this tag, or the line count would be off.
    static void expectTexts(const BoundCase& c) {
        HeaderSizedBuffers out;
        ASSERT_TRUE(host::eventually([&] { return out.take() == 1; }));
        EXPECT_EQ(out.address, kAdvertiser);
        EXPECT_EQ(HeaderSizedBuffers::length(out.name), c.nameLength);
        EXPECT_EQ(HeaderSizedBuffers::length(out.uuids), c.uuidsLength);
        EXPECT_EQ(HeaderSizedBuffers::length(out.sections), c.sectionsLength);
        const auto lines = host::LogCapture::linesWithTag("NATIVE:getAdvertisements");
        if (!c.cutLine) {
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front().message;
            return;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 1);
        EXPECT_EQ(lines[0].message, c.cutLine);
    }
};

TEST_F(HeaderBounds, AdvertisementsAtTheRadiosLimitsFillTheBuffersExactly) {
    std::string invalidName = "FF 09";  // 254 bytes that are no UTF-8: each reads as the 3-byte U+FFFD
    for (int i = 0; i < 254; ++i) invalidName += " FF";
    std::string emptySections;
    for (int i = 0; i < 825; ++i) emptySections += " 01 FE";
    // A UUID takes 36 characters and a separator or the final zero, so 818 fill 30266 bytes. A
    // section line with a one-digit type has 15 characters before its data and a newline after it:
    // seven lines add 112 to the 1636 data bytes. With type 254 an empty line takes 18, and 825 of
    // them 14850. The 254 invalid name bytes become 762.
    const std::vector<std::pair<std::string, BoundCase>> cases{
        {R"("extended": true, "serviceUuids": )" + shortUuids(818),
         {"818 UUIDs", 0, 818 * 37 - 1, 7 * 16 + 1636, nullptr}},
        {R"("extended": true, "data": ")" + emptySections + "\"", {"825 empty sections", 0, 0, 825 * 18, nullptr}},
        {R"("extended": true, "data": ")" + invalidName + "\"", {"the longest name", 762, 0, 15 + 254 + 1, nullptr}},
    };
    for (const auto& [fields, c] : cases) {
        SCOPED_TRACE(c.what);
        scan(worldWith(fields));
        expectTexts(c);
        TearDown();
    }
}

TEST_F(HeaderBounds, ARuntimeHandingOverMoreIsCutAtTheBounds) {
    // This world has no advertisers, so the injected advertisements are the only ones, and they do
    // not pass through the JSON limits.
    scan(R"({"radios": [{"kind": "Bluetooth", "state": "On"}]})");
    struct Past {
        vsim::Advertisement ad;
        BoundCase expected;
    };
    std::vector<Past> cases(3);
    for (auto& p : cases) p.ad.address = kAdvertiser;
    for (uint16_t i = 0; i < 1000; ++i) cases[0].ad.serviceUuids.push_back(vsim::shortUuid(i));
    cases[0].expected = {"1000 UUIDs", 0, VNB_MAX_SERVICE_UUIDS_TEXT - 1, 0,
                         "Advertisement service UUIDs text of 37000 bytes cut to 30266"};
    cases[1].ad.dataSections.assign(1000, vsim::DataSection{0xFF, {}});
    cases[1].expected = {"1000 sections", 0, 0, VNB_MAX_DATA_SECTIONS_TEXT - 1,
                         "Advertisement data sections text of 18001 bytes cut to 14851"};
    // 300 characters of 3 bytes and the zero byte make 901. The cut at 763 keeps 254 whole
    // characters, 762 bytes.
    cases[2].ad.localName.assign(300, u'\uFFFD');
    cases[2].expected = {"a 900-byte name", 762, 0, 0, "Advertisement name text of 901 bytes cut to 763"};
    for (const auto& p : cases) {
        SCOPED_TRACE(p.expected.what);
        // Each case expects exactly one cut line, so the line of the case before must go.
        host::LogCapture::clear();
        vsim::injectAdvertisement(p.ad);
        expectTexts(p.expected);
    }
}

TEST_F(HeaderBounds, TheLargestRecordFitsABatchBufferOfTheHeadersSize) {
    scan(worldWith(R"("extended": true, "serviceUuids": )" + shortUuids(818)));
    std::vector<uint8_t> buffer(VNB_MAX_ADVERTISEMENT_RECORD);
    uint64_t written = 0;
    int32_t count = 0;
    ASSERT_TRUE(host::eventually([&] {
        return host::lib().getAdvertisementsAsByteBuffer(buffer.size(), buffer.data(), &written, &count) == 1;
    }));
    EXPECT_EQ(count, 1);
    // 25 fixed bytes, 818 UUIDs of 37, seven section headers of 8 and 1636 bytes of data make
    // 31983.
    EXPECT_EQ(written, uint64_t{VNB_MAX_ADVERTISEMENT_RECORD});
    EXPECT_EQ(host::parseRecord(buffer).serviceUuids.size(), 818u);
}

}  // namespace
