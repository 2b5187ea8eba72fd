#include "advertisement/advertising_data.hpp"

#include <fmt/format.h>
#include <vostrel_rt/guid_bytes.hpp>

#include <stdexcept>
#include <string_view>

#include "core/utf.hpp"

namespace sim {
namespace {

// 0D 18 gives 0x180D. The caller has checked that the bytes are there, and `size` may be at most
// 4, the width of the result.
uint32_t littleEndian(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
    return v;
}

rt::guid uuid128(const std::vector<uint8_t>& bytes, size_t at) {
    uint8_t b[16];
    for (size_t i = 0; i < 16; ++i) b[i] = bytes[at + 15 - i];  // the air carries it least significant first
    return rt::guidFromTextOrderBytes(b);
}

// A UUID of `size` bytes at `at`: 2 and 4 bytes are short forms on the
// Bluetooth base.
rt::guid uuidAt(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
    if (size == 16) return uuid128(bytes, at);
    // shortUuid takes only 16 bits, so the bare base is made first and Data1 is then set whole,
    // which also fits a 4-byte form.
    rt::guid g = vsim::shortUuid(0);
    g.Data1 = littleEndian(bytes, at, size);
    return g;
}

// 0 means that the type is no UUID list. readSection tests for it, which also keeps readUuidList
// from dividing by zero.
size_t uuidSizeOfList(uint8_t type) {
    switch (type) {
        case kIncompleteUuid16List:
        case kCompleteUuid16List: return 2;
        case kIncompleteUuid32List:
        case kCompleteUuid32List: return 4;
        case kIncompleteUuid128List:
        case kCompleteUuid128List: return 16;
        default: return 0;
    }
}

size_t uuidSizeOfServiceData(uint8_t type) {
    switch (type) {
        case kServiceData16: return 2;
        case kServiceData32: return 4;
        case kServiceData128: return 16;
        default: return 0;
    }
}

void readUuidList(const vsim::DataSection& section, size_t uuidSize, vsim::Advertisement& ad) {
    // Five bytes of 16-bit UUIDs leave 5 % 2 = 1 over and are refused; an empty list passes and
    // adds nothing.
    if (section.data.size() % uuidSize != 0)
        throw std::invalid_argument(fmt::format("a list of {}-bit UUIDs (type 0x{:02X}) of {} bytes", uuidSize * 8,
                                                section.type, section.data.size()));
    // Appends, so a list that was split over several structures comes back as one, in order and
    // with its duplicates.
    for (size_t at = 0; at < section.data.size(); at += uuidSize)
        ad.serviceUuids.push_back(uuidAt(section.data, at, uuidSize));
}

void readServiceData(const vsim::DataSection& section, size_t uuidSize, vsim::Advertisement& ad) {
    // Exactly the UUID is enough; the data is then empty.
    if (section.data.size() < uuidSize)
        throw std::invalid_argument(fmt::format("service data (type 0x{:02X}) of {} bytes has no whole UUID",
                                                section.type, section.data.size()));
    ad.serviceData.push_back(
        {uuidAt(section.data, 0, uuidSize), {section.data.begin() + static_cast<long>(uuidSize), section.data.end()}});
}

// `name` carries the best name found so far from one section to the next and points into the
// caller's list.
void readSection(const vsim::DataSection& section, vsim::Advertisement& ad, const vsim::DataSection*& name) {
    const auto& d = section.data;
    if (size_t uuidSize = uuidSizeOfList(section.type)) {
        readUuidList(section, uuidSize, ad);
    } else if (size_t dataUuidSize = uuidSizeOfServiceData(section.type)) {
        readServiceData(section, dataUuidSize, ad);
    } else if (section.type == kCompleteLocalName) {
        name = &section;
    } else if (section.type == kShortenedLocalName) {
        // A shortened name never displaces a complete one, whichever comes first. Among names of
        // the same kind the last one wins.
        if (!name || name->type != kCompleteLocalName) name = &section;
    } else if (section.type == kFlags && d.size() == 1) {
        // Flags or a TX power of another length than one byte are passed over without an error,
        // like unknown types; they remain visible in dataSections.
        ad.flags = d[0];
    } else if (section.type == kTxPowerLevel && d.size() == 1) {
        ad.txPower = static_cast<int8_t>(d[0]);
    } else if (section.type == kManufacturerData) {
        if (d.size() < 2) throw std::invalid_argument("manufacturer data without its 2-byte company identifier");
        ad.manufacturerData.push_back({static_cast<uint16_t>(littleEndian(d, 0, 2)), {d.begin() + 2, d.end()}});
    }
}

}  // namespace

std::vector<uint8_t> encodeAdvertisingData(const std::vector<vsim::DataSection>& sections) {
    std::vector<uint8_t> out;
    for (const auto& section : sections) {
        if (section.data.size() > kMaxStructureDataBytes)
            throw std::invalid_argument(
                fmt::format("a structure of type 0x{:02X} with {} data bytes; one holds at most {}", section.type,
                            section.data.size(), kMaxStructureDataBytes));
        // The length counts the type byte too: five data bytes are written as 06, the type and the
        // five bytes. The check above keeps the sum within one byte.
        out.push_back(static_cast<uint8_t>(section.data.size() + 1));
        out.push_back(section.type);
        out.insert(out.end(), section.data.begin(), section.data.end());
    }
    return out;
}

std::vector<vsim::DataSection> decodeAdvertisingData(const std::vector<uint8_t>& bytes) {
    std::vector<vsim::DataSection> sections;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = bytes[at];
        // A zero length ends the data early, and what follows is not examined.
        if (length == 0) break;
        // For 05 09 41 the structure would need 1 + 5 = 6 bytes of 3, so it is refused with "2 are
        // left".
        if (at + 1 + length > bytes.size())
            throw std::invalid_argument(fmt::format("the structure at byte {} claims {} bytes; {} are left", at, length,
                                                    bytes.size() - at - 1));
        const auto first = bytes.begin() + static_cast<long>(at + 2);
        // The length is at least 1 here, so the type byte exists; a length of 1 means empty data.
        // For 02 01 06 the data is the single byte 06, and the next structure starts at 3.
        sections.push_back({bytes[at + 1], {first, first + static_cast<long>(length - 1)}});
        at += 1 + length;
    }
    return sections;
}

std::string describeStructures(const std::vector<vsim::DataSection>& sections) {
    std::string out;
    for (const auto& section : sections) {
        if (!out.empty()) out += ", ";
        // Adds the length and type bytes, so that the listed sizes sum up to the encoded size.
        out += fmt::format("0x{:02X} {}", section.type, section.data.size() + 2);
    }
    return out;
}

vsim::Advertisement advertisementFromStructures(uint64_t address, int16_t rssi,
                                                std::vector<vsim::DataSection> sections) {
    vsim::Advertisement ad;
    ad.address = address;
    ad.rssi = rssi;
    const vsim::DataSection* name = nullptr;
    for (const auto& section : sections) readSection(section, ad, name);
    // Has to come before the move below, as `name` points into `sections`. No name section leaves
    // localName at its default.
    if (name)
        ad.localName = utf8ToUtf16Replacing({reinterpret_cast<const char*>(name->data.data()), name->data.size()});
    ad.dataSections = std::move(sections);
    return ad;
}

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
    // Lowest byte first, so a UUID on the Bluetooth base begins with FB 34 9B 5F and ends with its
    // Data1 reversed.
    for (int i = 15; i >= 0; --i) out.push_back(bigEndian[i]);
}

bool isShortForm(const rt::guid& g) {
    // A 32-bit value on the base does not count as short, so addUuidSections sends it in the
    // 128-bit list.
    return g.Data1 <= 0xFFFF && g == vsim::shortUuid(static_cast<uint16_t>(g.Data1));
}

}  // namespace sim
