// The "radios" and "advertisers" sections of a world, as a scanning host
// meets them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <vostrel_sim/advertisers.hpp>
#include <vostrel_sim/control.hpp>
#include <vostrel_sim/radios.hpp>

#include "support/advertising_host.hpp"
#include "support/host_library.hpp"

namespace {

// Loads worlds from JSON and checks what becomes of their radios and advertisers. The first test
// runs a real scan through the library and compares the delivered record byte by byte; the others
// call the simulator directly, to see bad fields refused and radios read back. The loaded world is
// shared by the whole process, so those two reset it at the end, while the first stops its scan
// and drains its events.
TEST(AdvertisingWorld, AdvertiserSectionsAreLaidOutAsADeviceSendsThem) {
    host::freshScanningWorld(R"({"radios": [{"kind": "Bluetooth", "state": "On"}],
      "advertisers": [{"address": "C4:7F:51:0A:3E:21", "name": "Caf\u00e9", "rssi": -61, "intervalMs": 5, "extended": true,
        "flags": 6, "serviceUuids": ["180D", "a3c87500-8ed3-4bdf-8a39-a01bebede295"], "txPower": -4,
        "serviceData": [{"uuid": "181A", "data": "E7 08"}],
        "manufacturerData": [{"company": 65535, "data": "01:02"}],
        "sections": [{"type": 0, "data": "00 00"}]}]})");
    ASSERT_EQ(host::lib().startBLEAdvertisementWatcher("", -127, -128, 0), 2);
    std::vector<host::ParsedRecord> records;
    ASSERT_TRUE(host::eventually([&] {
        // Each poll replaces the previous result, so the record examined below comes from the
        // first drain that returned something.
        records = host::drainAdvertisements();
        return !records.empty();
    }));
    const auto& r = records.front();
    // The first pair of the written address is the highest byte of a 48-bit number, so C4 lands in
    // bits 40 to 47.
    EXPECT_EQ(r.address, 0x0000C47F510A3E21u);
    EXPECT_EQ(r.rssi, -61);
    // The raw string leaves the escape for the JSON parser, and the name reaches the host as
    // UTF-8, two bytes for the last letter.
    EXPECT_EQ(r.localName, "Caf\xC3\xA9");
    EXPECT_EQ(r.serviceUuids, (std::vector<std::string>{"0000180d-0000-1000-8000-00805f9b34fb",
                                                        "a3c87500-8ed3-4bdf-8a39-a01bebede295"}));
    // Numbers go out lowest byte first: 180D becomes 0D 18, and the 128-bit UUID is fully
    // reversed. The power of -4 is the signed byte FC. Data given as hex keeps its order, after
    // the UUID or company it belongs to, and raw sections come last, unchanged.
    const std::vector<vsim::DataSection> expected{
        {0x01, {0x06}},
        {0x03, {0x0D, 0x18}},
        {0x07, {0x95, 0xE2, 0xED, 0xEB, 0x1B, 0xA0, 0x39, 0x8A, 0xDF, 0x4B, 0xD3, 0x8E, 0x00, 0x75, 0xC8, 0xA3}},
        {0x09, {'C', 'a', 'f', 0xC3, 0xA9}},
        {0x0A, {0xFC}},
        {0x16, {0x1A, 0x18, 0xE7, 0x08}},
        {0xFF, {0xFF, 0xFF, 0x01, 0x02}},
        {0x00, {0x00, 0x00}},
    };
    EXPECT_EQ(r.dataSections, expected);
    host::lib().stopBLEAdvertisementWatcher();
    host::eventually([] { return vsim::watchers().empty(); });
    host::drainEvents();
}

TEST(AdvertisingWorld, MalformedSectionsAreRefusedWithTheirField) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    // Each entry has one bad value, such as 256 for a one-byte type, 70000 for a 16-bit company or
    // three hex digits that do not fill whole bytes. The word beside it must occur in the error
    // text, so a refusal for another reason does not pass.
    const std::vector<Case> cases{
        {R"({"radios": [{"kind": "Laser"}]})", "kind"},
        {R"({"radios": {"kind": "Bluetooth"}})", "array"},
        {R"({"advertisers": [{"address": "C4:7G"}]})", "hexadecimal"},
        {R"({"advertisers": [{"address": "0x0102030405060708090A"}]})", "address"},
        {R"({"advertisers": [{"address": 1, "rssi": -200}]})", "RSSI"},
        {R"({"advertisers": [{"address": 1, "rssi": []}]})", "walk"},
        {R"({"advertisers": [{"address": 1, "intervalMs": 0}]})", "interval"},
        {R"({"advertisers": [{"address": 1, "sections": [{"type": 256}]}]})", "data type"},
        {R"({"advertisers": [{"address": 1, "serviceUuids": ["not-a-uuid"]}]})", "UUID"},
        {R"({"advertisers": [{"address": 1, "manufacturerData": [{"company": 70000}]}]})", "company"},
        {R"({"advertisers": [{"address": 1, "sections": [{"type": 1, "data": "ABC"}]}]})", "odd"},
    };
    for (const auto& c : cases) {
        try {
            vsim::loadWorldJson(c.json);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
    vsim::resetWorld();
}

TEST(AdvertisingWorld, RadiosByNameOrNumberAndWorldsWithoutThem) {
    vsim::loadWorldJson(
        R"({"radios": [{"kind": 1, "state": "Off"}, {"kind": "Bluetooth", "state": 7, "accessStatus": 9}]})");
    const auto radios = vsim::radios();
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(radios[0].kind, 1);
    EXPECT_EQ(radios[0].state, 2);
    // Numbers are taken as given: 7 and 9 come back unchanged, while the name "Off" above is
    // translated to 2.
    EXPECT_EQ(radios[1].state, 7);
    EXPECT_EQ(radios[1].accessStatus, 9);
    // An empty object means no radios and no advertisers. It differs from the reset world below,
    // which has four advertisers and a Bluetooth radio that is on.
    vsim::loadWorldJson("{}");
    EXPECT_TRUE(vsim::radios().empty());
    EXPECT_TRUE(vsim::advertisers().empty());
    vsim::resetWorld();
    EXPECT_EQ(vsim::advertisers().size(), 4u);
    EXPECT_TRUE(vsim::bluetoothRadioOn());
}

}  // namespace
