/*
 * Turns the property map BlueZ keeps for a device into the event arguments a watcher hands out.
 * advertisementOf reads the properties, gathers typed byte sections in a SectionBuilder and wraps
 * the result in three small objects that hold their values from construction and offer no setters.
 * Properties that BlueZ has already parsed are encoded back into the byte layout they have in a
 * section, and the raw data fills in only the types still absent. A missing optional property just
 * leaves its section out, while a missing address or signal strength yields no record at all.
 */
#include "advertisement.hpp"

#include <algorithm>

#include "foundation.hpp"
#include "identifiers.hpp"
#include "object_tree.hpp"

namespace vbz {
namespace {

// Advertising data types of the assigned numbers.
constexpr uint8_t kFlags = 0x01;
constexpr uint8_t kUuids16 = 0x03;
constexpr uint8_t kUuids32 = 0x05;
constexpr uint8_t kUuids128 = 0x07;
constexpr uint8_t kCompleteName = 0x09;
constexpr uint8_t kTxPower = 0x0A;
constexpr uint8_t kServiceData16 = 0x16;
constexpr uint8_t kServiceData32 = 0x20;
constexpr uint8_t kServiceData128 = 0x21;
constexpr uint8_t kManufacturerData = 0xFF;

class DataSection final : public rt::IBluetoothLEAdvertisementDataSection {
public:
    DataSection(uint8_t type, Bytes data) : type_(type), data_(std::move(data)) {}
    uint8_t DataType() override { return type_; }
    rt::Ref<rt::IBuffer> Data() override { return makeBuffer(data_); }

private:
    uint8_t type_;
    Bytes data_;
};

class Advertisement final : public rt::IBluetoothLEAdvertisement {
public:
    Advertisement(std::u16string name, std::vector<rt::guid> uuids,
                  std::vector<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>> sections)
        : name_(std::move(name)), uuids_(std::move(uuids)), sections_(std::move(sections)) {}
    rt::hstring LocalName() override { return name_; }
    rt::Ref<rt::IVectorView<rt::guid>> ServiceUuids() override { return makeVector(uuids_); }
    rt::Ref<rt::IVectorView<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>>> DataSections() override {
        return makeVector(sections_);
    }

private:
    rt::hstring name_;
    std::vector<rt::guid> uuids_;
    std::vector<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>> sections_;
};

class ReceivedArgs final : public rt::IBluetoothLEAdvertisementReceivedEventArgs {
public:
    ReceivedArgs(rt::Ref<rt::IBluetoothLEAdvertisement> advertisement, uint64_t address, int16_t rssi)
        : advertisement_(std::move(advertisement)), address_(address), rssi_(rssi) {}
    rt::Ref<rt::IBluetoothLEAdvertisement> Advertisement() override { return advertisement_; }
    uint64_t BluetoothAddress() override { return address_; }
    int16_t RawSignalStrengthInDBm() override { return rssi_; }

private:
    rt::Ref<rt::IBluetoothLEAdvertisement> advertisement_;
    uint64_t address_;
    int16_t rssi_;
};

// Converts UTF-8 to UTF-16 one code point at a time: the lead byte gives the sequence length and
// the high bits, and each following byte adds six more.
std::u16string widen(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the string ends the conversion, so the loop below never
        // reads past the end; what was converted before it is kept.
        if (i + length > utf8.size()) break;
        char32_t code = length == 1 ? c : length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction, giving 0xD83D and then 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class SectionBuilder {
public:
    // Sections keep the order of the calls, and a type may occur more than once, as with several
    // service data or manufacturer entries.
    void add(uint8_t type, Bytes data) { sections_.push_back({type, std::move(data)}); }
    bool has(uint8_t type) const {
        return std::any_of(sections_.begin(), sections_.end(), [type](const auto& s) { return s.first == type; });
    }
    std::vector<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>> build() const {
        std::vector<rt::Ref<rt::IBluetoothLEAdvertisementDataSection>> out;
        for (const auto& [type, data] : sections_) out.push_back(std::make_shared<DataSection>(type, data));
        return out;
    }

private:
    std::vector<std::pair<uint8_t, Bytes>> sections_;
};

// Sorts the UUIDs by the length of their shortest form and joins each group into one section, so
// three 2-byte UUIDs give a single 6-byte list.
void addUuidLists(SectionBuilder& sections, const std::vector<rt::guid>& uuids) {
    Bytes lists[3];
    for (const auto& uuid : uuids) {
        const std::string bytes = shortestUuidBytes(uuid);
        Bytes& list = lists[bytes.size() == 2 ? 0 : bytes.size() == 4 ? 1 : 2];
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    const uint8_t types[3] = {kUuids16, kUuids32, kUuids128};
    // A width without UUIDs gets no section, which also leaves its type free for the raw data
    // added later.
    for (int i = 0; i < 3; ++i)
        if (!lists[i].empty()) sections.add(types[i], lists[i]);
}

void addServiceData(SectionBuilder& sections, const std::map<std::string, Bytes>& serviceData) {
    for (const auto& [text, payload] : serviceData) {
        const auto uuid = parseUuid(text);
        // A key that does not parse as a UUID drops its own entry only.
        if (!uuid) continue;
        const std::string key = shortestUuidBytes(*uuid);
        Bytes data = toBytes(key);
        data.insert(data.end(), payload.begin(), payload.end());
        // The UUID's length picks the type, which tells a reader how many leading bytes to take
        // off before the payload.
        sections.add(key.size() == 2 ? kServiceData16 : key.size() == 4 ? kServiceData32 : kServiceData128, data);
    }
}

void addManufacturerData(SectionBuilder& sections, const std::map<uint16_t, Bytes>& manufacturerData) {
    for (const auto& [company, payload] : manufacturerData) {
        // The company identifier goes low byte first: 0x1234 becomes 34 12, followed by the
        // payload.
        Bytes data{static_cast<uint8_t>(company & 0xFF), static_cast<uint8_t>(company >> 8)};
        data.insert(data.end(), payload.begin(), payload.end());
        sections.add(kManufacturerData, data);
    }
}

}  // namespace

rt::Ref<rt::IBluetoothLEAdvertisementReceivedEventArgs> advertisementOf(const std::string&, const Properties& device) {
    const auto addressText = valueIn<std::string>(device, "Address");
    const auto rssi = valueIn<int16_t>(device, "RSSI");
    const auto address = addressText ? parseAddress(*addressText) : std::nullopt;
    // An address that does not parse also gives null. The signal strength is tested for presence,
    // not value, so a reading of 0 passes.
    if (!address || !rssi) return nullptr;
    // The type of the fallback selects the type the property is read as, so the empty value passed
    // in must match the property's own type.
    const auto valueOr = [&device]<class T>(const char* name, T empty) {
        return valueIn<T>(device, name).value_or(empty);
    };

    const std::string name = valueOr("Name", std::string{});
    std::vector<rt::guid> uuids;
    for (const auto& text : valueOr(kAdvertisedUuids, std::vector<std::string>{}))
        if (auto uuid = parseUuid(text)) uuids.push_back(*uuid);

    // The order matters: the sections rebuilt from parsed properties go in first, because the raw
    // data at the end is skipped for each type already present.
    SectionBuilder sections;
    const Bytes flags = valueOr("AdvertisingFlags", Bytes{});
    if (!flags.empty()) sections.add(kFlags, flags);
    addUuidLists(sections, uuids);
    if (!name.empty()) sections.add(kCompleteName, toBytes(name));
    // The 16-bit property is narrowed to the single byte the section holds, in two's complement:
    // -4 becomes 0xFC.
    if (auto tx = valueIn<int16_t>(device, "TxPower")) sections.add(kTxPower, {static_cast<uint8_t>(*tx)});
    addServiceData(sections, valueOr("ServiceData", std::map<std::string, Bytes>{}));
    addManufacturerData(sections, valueOr("ManufacturerData", std::map<uint16_t, Bytes>{}));
    // The types BlueZ did not parse itself, as they were advertised.
    for (const auto& [type, data] : valueOr("AdvertisingData", std::map<uint8_t, Bytes>{}))
        if (!sections.has(type)) sections.add(type, data);

    // The UUIDs are moved away here, so addUuidLists has to read them earlier.
    auto advertisement = std::make_shared<Advertisement>(widen(name), std::move(uuids), sections.build());
    return std::make_shared<ReceivedArgs>(std::move(advertisement), *address, *rssi);
}

}  // namespace vbz
