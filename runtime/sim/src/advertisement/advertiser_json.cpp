/*
 * Turns the world's JSON list of advertisers into AdvertiserSpec values, and UUID text into GUIDs.
 * An advertiser's content, given raw or field by field, is first brought to advertising-data
 * bytes, then decoded into structures and held to a size limit, so both spellings meet the same
 * checks. The advertisement is built from those structures plus the address and RSSI. Errors
 * travel up as exceptions to parseAdvertiser, which adds which advertiser they concern. The
 * functions keep no state between calls.
 */
#include "advertisement/advertiser_json.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "advertisement/advertising_data.hpp"
#include "core/utf.hpp"

namespace sim {
namespace {

// The exception type matters: parseAdvertiser and parseGuid catch std::invalid_argument to reword
// the message.
[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument(what); }

// Returns -1 for a character that is no hexadecimal digit; hexBytes relies on the negative value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0A1B", "0a:1b" and "0A 1B" are the same two bytes.
std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> out;
    // The first digit of a byte waits here for its second; -1 means none is waiting, since 0 is a
    // valid digit.
    int high = -1;
    for (char c : text) {
        // Separators are skipped wherever they stand, even between the two digits of one byte.
        if (c == ':' || c == ' ' || c == '-') continue;
        int d = hexDigit(c);
        if (d < 0) bad("not a hexadecimal byte string: '" + text + "'");
        if (high < 0) {
            high = d;
        } else {
            // For "0A" the waiting 0 and the digit 10 give 0x0A.
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // A digit still waiting at the end has no partner: "0A1" is refused rather than read as 0A 01.
    if (high >= 0) bad("odd number of hexadecimal digits: '" + text + "'");
    return out;
}

// Takes an unsigned JSON number as it is, or hexadecimal text with or without the 0x prefix. A
// negative number is neither and is refused.
uint64_t parseAddress(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (!value.is_string()) bad("bad address " + value.dump());
    auto text = value.get<std::string>();
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
    auto bytes = hexBytes(text);
    // Eight bytes fill the 64-bit result; a ninth would shift the first one out.
    if (bytes.size() > 8) bad("address too long: " + value.dump());
    uint64_t address = 0;
    // The text has its most significant byte first: "C4:7F" becomes 0xC4, then 0xC400 | 0x7F =
    // 0xC47F.
    for (uint8_t byte : bytes) address = address << 8 | byte;
    return address;
}

// Advertising data carries 16-bit values low byte first: 0x180D is appended as 0D 18.
void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Text of four characters is read as a 16-bit short form and widened by shortUuid; other text must
// have the 36-character form.
rt::guid parseUuid(const nlohmann::json& value) {
    if (!value.is_string()) bad("bad UUID " + value.dump());
    auto text = value.get<std::string>();
    if (text.size() == 4) {
        auto bytes = hexBytes(text);
        return vsim::shortUuid(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
    }
    return vsim::parseGuid(text);
}

int16_t parseRssi(const nlohmann::json& value) {
    auto rssi = value.get<int>();
    // Checked as an int before the narrowing below, so that a large number is refused instead of
    // wrapping into the range. Both -127 and 20 are accepted.
    if (rssi < -127 || rssi > 20) bad("RSSI out of range: " + value.dump());
    return static_cast<int16_t>(rssi);
}

void parseSignal(const nlohmann::json& a, vsim::AdvertiserSpec& spec) {
    // Without "rssi" the default of vsim::Advertisement stays and the walk is empty.
    if (!a.contains("rssi")) return;
    const auto& rssi = a["rssi"];
    if (rssi.is_array()) {
        if (rssi.empty()) bad("an RSSI walk needs at least one value");
        for (const auto& step : rssi) spec.rssiWalk.push_back(parseRssi(step));
        // The advertisement itself carries the first step of the walk: [-50, -70] gives an rssi of
        // -50.
        spec.advertisement.rssi = spec.rssiWalk.front();
    } else {
        spec.advertisement.rssi = parseRssi(rssi);
    }
}

// A list longer than one structure holds continues in the next structure of
// the same type, as an advertiser splits it.
void addUuidList(uint8_t type, const std::vector<uint8_t>& packed, size_t uuidBytes,
                 std::vector<vsim::DataSection>& sections) {
    // Rounded down to whole UUIDs so that none is split between two structures. If a structure
    // held 254 bytes, 16-byte UUIDs would be cut every 254 / 16 * 16 = 240 bytes, that is 15 to a
    // structure.
    const size_t perStructure = kMaxStructureDataBytes / uuidBytes * uuidBytes;
    // An empty list adds no structure at all, which lets addUuidSections pass both of its lists
    // without a test.
    for (size_t at = 0; at < packed.size(); at += perStructure) {
        const auto first = packed.begin() + static_cast<long>(at);
        const auto last = packed.begin() + static_cast<long>(std::min(packed.size(), at + perStructure));
        sections.push_back({type, {first, last}});
    }
}

// Sorts the UUIDs by size, because one structure type holds one size only. The order within each
// size is kept, but the 16-bit ones come first however the JSON mixes them.
void addUuidSections(const nlohmann::json& list, std::vector<vsim::DataSection>& sections) {
    std::vector<uint8_t> shortList;
    std::vector<uint8_t> longList;
    for (const auto& entry : list) {
        const rt::guid uuid = parseUuid(entry);
        // The value decides, not the spelling: a UUID written in full also joins the short list
        // when isShortForm accepts it.
        if (isShortForm(uuid))
            appendLe16(shortList, static_cast<uint16_t>(uuid.Data1));
        else
            appendUuid128(longList, uuid);
    }
    addUuidList(kCompleteUuid16List, shortList, 2, sections);
    addUuidList(kCompleteUuid128List, longList, 16, sections);
}

void addName(const nlohmann::json& a, std::vector<vsim::DataSection>& sections) {
    const std::string name = a.value("name", std::string());
    if (name.empty()) return;
    try {
        // Called only for its check; the converted text is dropped, and the structure below
        // carries the UTF-8 bytes.
        utf8ToUtf16(name);
    } catch (const std::invalid_argument&) {
        bad("the name is not valid UTF-8");
    }
    // The limit counts UTF-8 bytes, not characters. Unlike a UUID list, a name is not continued in
    // a second structure.
    if (name.size() > kMaxStructureDataBytes)
        bad(fmt::format("the local name is {} bytes; its one structure holds at most {}", name.size(),
                        kMaxStructureDataBytes));
    sections.push_back({kCompleteLocalName, std::vector<uint8_t>(name.begin(), name.end())});
}

// The UUID leads the structure's data, low byte first, and the payload follows: "180D" with data
// "64" becomes 0D 18 64. A missing "data" leaves the UUID alone.
void addServiceData(const nlohmann::json& list, std::vector<vsim::DataSection>& sections) {
    for (const auto& entry : list) {
        rt::guid uuid = parseUuid(entry.at("uuid"));
        if (!isShortForm(uuid)) bad("service data takes a 16-bit UUID");
        vsim::DataSection section{kServiceData16, {}};
        appendLe16(section.data, static_cast<uint16_t>(uuid.Data1));
        auto data = hexBytes(entry.value("data", std::string()));
        section.data.insert(section.data.end(), data.begin(), data.end());
        sections.push_back(std::move(section));
    }
}

void addManufacturerData(const nlohmann::json& list, std::vector<vsim::DataSection>& sections) {
    for (const auto& entry : list) {
        // Read wider than the 16 bits it is stored in, so that 65536 is refused instead of being
        // cut to 0.
        auto company = entry.at("company").get<uint32_t>();
        if (company > 0xFFFF) bad("company identifier out of range");
        vsim::DataSection section{kManufacturerData, {}};
        appendLe16(section.data, static_cast<uint16_t>(company));
        auto data = hexBytes(entry.value("data", std::string()));
        section.data.insert(section.data.end(), data.begin(), data.end());
        sections.push_back(std::move(section));
    }
}

// Sections of any type from 0 to 255 are passed on without a look at their content; an entry
// without "data" gives an empty one.
void addRawSections(const nlohmann::json& list, std::vector<vsim::DataSection>& sections) {
    for (const auto& entry : list) {
        auto type = entry.at("type").get<int>();
        if (type < 0 || type > 255) bad("data type out of range: " + std::to_string(type));
        sections.push_back({static_cast<uint8_t>(type), hexBytes(entry.value("data", std::string()))});
    }
}

// These are the keys friendlyBytes reads. A field added there belongs here too, or it would be
// silently ignored beside "data".
constexpr const char* kFriendlyFields[] = {"flags",       "serviceUuids",     "name",    "txPower",
                                           "serviceData", "manufacturerData", "sections"};

bool hasFriendlyFields(const nlohmann::json& a) {
    for (const char* field : kFriendlyFields)
        if (a.contains(field)) return true;
    return false;
}

// The friendly fields, in the order a device lays out its structures: flags,
// 16-bit then 128-bit UUID lists, complete local name, TX power, service
// data, manufacturer data, then the raw sections.
std::vector<uint8_t> friendlyBytes(const nlohmann::json& a) {
    std::vector<vsim::DataSection> sections;
    if (a.contains("flags")) sections.push_back({kFlags, {a["flags"].get<uint8_t>()}});
    addUuidSections(a.value("serviceUuids", nlohmann::json::array()), sections);
    addName(a, sections);
    // The signed level is stored as its two's complement byte: -4 becomes 0xFC.
    if (a.contains("txPower")) sections.push_back({kTxPowerLevel, {static_cast<uint8_t>(a["txPower"].get<int8_t>())}});
    addServiceData(a.value("serviceData", nlohmann::json::array()), sections);
    addManufacturerData(a.value("manufacturerData", nlohmann::json::array()), sections);
    addRawSections(a.value("sections", nlohmann::json::array()), sections);
    // Encoded here although structuresWithin decodes it again: the size limit applies to the
    // encoded bytes, which include each structure's own overhead.
    return encodeAdvertisingData(sections);
}

// Raw bytes ("data" in hexadecimal) or the friendly fields, never both.
std::vector<uint8_t> advertisingDataBytes(const nlohmann::json& a) {
    if (!a.contains("data")) return friendlyBytes(a);
    if (hasFriendlyFields(a)) bad("give the advertising data either as 'data' or as its fields, not both");
    return hexBytes(a["data"].get<std::string>());
}

// No scan response gives no bytes, which later add no structures. An object follows the same rule
// as the advertiser itself: either "data" or the fields.
std::vector<uint8_t> scanResponseBytes(const nlohmann::json& a, bool extended) {
    if (!a.contains("scanResponse")) return {};
    if (extended) bad("an extended advertisement carries all its data itself; it has no 'scanResponse'");
    const auto& response = a["scanResponse"];
    if (response.is_string()) return hexBytes(response.get<std::string>());
    if (!response.is_object()) bad("'scanResponse' is hexadecimal text or an object of advertising fields");
    return advertisingDataBytes(response);
}

// Content no radio could send is refused here, not cut: a test that meant
// to send it would otherwise pass on something else.
std::vector<vsim::DataSection> structuresWithin(const std::vector<uint8_t>& bytes, size_t limit, const char* what,
                                                bool extended) {
    std::vector<vsim::DataSection> sections;
    try {
        // Decoded before the size test because the message about too many bytes describes the
        // structures. Malformed data is therefore reported as such even when it is also too long.
        sections = decodeAdvertisingData(bytes);
    } catch (const std::invalid_argument& e) {
        bad(std::string(what) + ": " + e.what());
    }
    if (bytes.size() > limit)
        bad(fmt::format("{} bytes of {} (structures: {}); {} advertisement carries at most {}", bytes.size(), what,
                        describeStructures(sections), extended ? "an extended" : "a legacy", limit));
    return sections;
}

vsim::AdvertiserSpec parseAdvertiserFields(const nlohmann::json& a, uint64_t address) {
    vsim::AdvertiserSpec spec;
    // Has to run before the advertisement is built below, which takes its RSSI from the spec.
    parseSignal(a, spec);
    spec.interval = std::chrono::milliseconds(a.value("intervalMs", 100));
    spec.connectable = a.value("connectable", true);
    const bool extended = a.value("extended", false);
    const size_t limit = extended ? kExtendedAdvertisingDataBytes : kLegacyAdvertisingDataBytes;
    auto sections = structuresWithin(advertisingDataBytes(a), limit, "advertising data", extended);
    // Measured apart from the advertising data, as each has a limit of its own; only then are the
    // two joined.
    auto response =
        structuresWithin(scanResponseBytes(a, extended), kLegacyAdvertisingDataBytes, "scan response", extended);
    // A scanning watcher reports the scan response's structures with the
    // advertisement they answer.
    sections.insert(sections.end(), response.begin(), response.end());
    // This replaces the whole advertisement, so the RSSI set by parseSignal is handed in to
    // survive.
    spec.advertisement = advertisementFromStructures(address, spec.advertisement.rssi, std::move(sections));
    return spec;
}

vsim::AdvertiserSpec parseAdvertiser(const nlohmann::json& a, size_t index) {
    if (!a.is_object()) bad("each advertiser must be an object");
    // Names the advertiser by its position, counted from 0, until the address is known. An
    // unreadable address is reported under the position, a later error under the 16-digit address.
    std::string who = "advertiser " + std::to_string(index);
    try {
        const uint64_t address = parseAddress(a.at("address"));
        who = fmt::format("advertiser {:016X}", address);
        return parseAdvertiserFields(a, address);
    } catch (const std::invalid_argument& e) {
        bad(who + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        bad(who + ": " + e.what());
    }
}

}  // namespace

std::vector<vsim::AdvertiserSpec> parseAdvertisers(const nlohmann::json& value) {
    std::vector<vsim::AdvertiserSpec> out;
    // A null value stands for no advertisers. The first bad entry ends the parse with an
    // exception, so a caller does not get a partial list.
    if (value.is_null()) return out;
    if (!value.is_array()) bad("advertisers: must be an array");
    for (const auto& advertiser : value) out.push_back(parseAdvertiser(advertiser, out.size()));
    return out;
}

}  // namespace sim

namespace vsim {

// Puts the 16-bit value into the Bluetooth base UUID: 0x180D gives
// 0000180d-0000-1000-8000-00805f9b34fb.
rt::guid shortUuid(uint16_t uuid16) {
    return rt::guid{uuid16, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}};
}

rt::guid parseGuid(const std::string& text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw std::invalid_argument("not a UUID: '" + text + "'");
    std::string digits;
    for (char c : text)
        if (c != '-') digits.push_back(c);
    std::vector<uint8_t> b;
    try {
        // An error from hexBytes would quote the digits without their dashes, so it is replaced by
        // one that shows the text as given.
        b = sim::hexBytes(digits);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("not a UUID: '" + text + "'");
    }
    rt::guid g;
    // The three integer fields are assembled from the text's most significant byte first, whatever
    // the host's byte order: 00 00 18 0D gives 0x0000180D. The last eight bytes are an array and
    // keep the order of the text.
    g.Data1 =
        static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[static_cast<size_t>(8 + i)];
    return g;
}

}  // namespace vsim
