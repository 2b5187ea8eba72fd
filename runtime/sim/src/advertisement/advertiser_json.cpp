#include "advertiser_json.hpp"

#include <cctype>
#include <stdexcept>
#include <string>

#include "../core/utf.hpp"

namespace sim {
namespace {

// Advertising data types.
constexpr uint8_t kFlags = 0x01;
constexpr uint8_t kCompleteUuid16List = 0x03;
constexpr uint8_t kCompleteUuid128List = 0x07;
constexpr uint8_t kCompleteLocalName = 0x09;
constexpr uint8_t kTxPowerLevel = 0x0A;
constexpr uint8_t kServiceData16 = 0x16;
constexpr uint8_t kManufacturerData = 0xFF;

[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("advertisers: " + what); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0A1B", "0a:1b" and "0A 1B" are the same two bytes.
std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (c == ':' || c == ' ' || c == '-') continue;
        int d = hexDigit(c);
        if (d < 0) bad("not a hexadecimal byte string: '" + text + "'");
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) bad("odd number of hexadecimal digits: '" + text + "'");
    return out;
}

uint64_t parseAddress(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (!value.is_string()) bad("bad address " + value.dump());
    auto text = value.get<std::string>();
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
    auto bytes = hexBytes(text);
    if (bytes.size() > 8) bad("address too long: " + value.dump());
    uint64_t address = 0;
    for (uint8_t byte : bytes) address = address << 8 | byte;
    return address;
}

void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A 128-bit UUID in an advertisement is little-endian: the reverse of its text.
void appendUuid128(std::vector<uint8_t>& out, const rt::guid& g) {
    const uint8_t bigEndian[16] = {static_cast<uint8_t>(g.Data1 >> 24),
                                   static_cast<uint8_t>(g.Data1 >> 16),
                                   static_cast<uint8_t>(g.Data1 >> 8),
                                   static_cast<uint8_t>(g.Data1),
                                   static_cast<uint8_t>(g.Data2 >> 8),
                                   static_cast<uint8_t>(g.Data2),
                                   static_cast<uint8_t>(g.Data3 >> 8),
                                   static_cast<uint8_t>(g.Data3),
                                   g.Data4[0],
                                   g.Data4[1],
                                   g.Data4[2],
                                   g.Data4[3],
                                   g.Data4[4],
                                   g.Data4[5],
                                   g.Data4[6],
                                   g.Data4[7]};
    for (int i = 15; i >= 0; --i) out.push_back(bigEndian[i]);
}

bool isShortForm(const rt::guid& g) {
    rt::guid base = vsim::shortUuid(static_cast<uint16_t>(g.Data1));
    return g.Data1 <= 0xFFFF && g == base;
}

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
    if (rssi < -127 || rssi > 20) bad("RSSI out of range: " + value.dump());
    return static_cast<int16_t>(rssi);
}

void parseSignal(const nlohmann::json& a, vsim::AdvertiserSpec& spec) {
    if (!a.contains("rssi")) return;
    const auto& rssi = a["rssi"];
    if (rssi.is_array()) {
        if (rssi.empty()) bad("an RSSI walk needs at least one value");
        for (const auto& step : rssi) spec.rssiWalk.push_back(parseRssi(step));
        spec.advertisement.rssi = spec.rssiWalk.front();
    } else {
        spec.advertisement.rssi = parseRssi(rssi);
    }
}

void addUuidSections(const std::vector<rt::guid>& uuids, std::vector<vsim::DataSection>& sections) {
    vsim::DataSection shortList{kCompleteUuid16List, {}};
    vsim::DataSection longList{kCompleteUuid128List, {}};
    for (const auto& uuid : uuids) {
        if (isShortForm(uuid))
            appendLe16(shortList.data, static_cast<uint16_t>(uuid.Data1));
        else
            appendUuid128(longList.data, uuid);
    }
    if (!shortList.data.empty()) sections.push_back(std::move(shortList));
    if (!longList.data.empty()) sections.push_back(std::move(longList));
}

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
        auto company = entry.at("company").get<uint32_t>();
        if (company > 0xFFFF) bad("company identifier out of range");
        vsim::DataSection section{kManufacturerData, {}};
        appendLe16(section.data, static_cast<uint16_t>(company));
        auto data = hexBytes(entry.value("data", std::string()));
        section.data.insert(section.data.end(), data.begin(), data.end());
        sections.push_back(std::move(section));
    }
}

void addRawSections(const nlohmann::json& list, std::vector<vsim::DataSection>& sections) {
    for (const auto& entry : list) {
        auto type = entry.at("type").get<int>();
        if (type < 0 || type > 255) bad("data type out of range: " + std::to_string(type));
        sections.push_back({static_cast<uint8_t>(type), hexBytes(entry.value("data", std::string()))});
    }
}

vsim::AdvertiserSpec parseAdvertiser(const nlohmann::json& a) {
    if (!a.is_object()) bad("each advertiser must be an object");
    vsim::AdvertiserSpec spec;
    auto& ad = spec.advertisement;
    ad.address = parseAddress(a.at("address"));
    parseSignal(a, spec);
    spec.interval = std::chrono::milliseconds(a.value("intervalMs", 100));
    spec.connectable = a.value("connectable", true);
    std::string name = a.value("name", std::string());
    try {
        ad.localName = utf8ToUtf16(name);
    } catch (const std::invalid_argument&) {
        bad("the name is not valid UTF-8");
    }
    for (const auto& uuid : a.value("serviceUuids", nlohmann::json::array()))
        ad.serviceUuids.push_back(parseUuid(uuid));

    auto& sections = ad.dataSections;
    if (a.contains("flags")) sections.push_back({kFlags, {a["flags"].get<uint8_t>()}});
    addUuidSections(ad.serviceUuids, sections);
    if (!name.empty()) sections.push_back({kCompleteLocalName, std::vector<uint8_t>(name.begin(), name.end())});
    if (a.contains("txPower")) sections.push_back({kTxPowerLevel, {static_cast<uint8_t>(a["txPower"].get<int8_t>())}});
    addServiceData(a.value("serviceData", nlohmann::json::array()), sections);
    addManufacturerData(a.value("manufacturerData", nlohmann::json::array()), sections);
    addRawSections(a.value("sections", nlohmann::json::array()), sections);
    return spec;
}

}  // namespace

std::vector<vsim::AdvertiserSpec> parseAdvertisers(const nlohmann::json& value) {
    std::vector<vsim::AdvertiserSpec> out;
    if (value.is_null()) return out;
    if (!value.is_array()) bad("must be an array");
    for (const auto& advertiser : value) out.push_back(parseAdvertiser(advertiser));
    return out;
}

}  // namespace sim

namespace vsim {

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
        b = sim::hexBytes(digits);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("not a UUID: '" + text + "'");
    }
    rt::guid g;
    g.Data1 =
        static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[static_cast<size_t>(8 + i)];
    return g;
}

}  // namespace vsim
