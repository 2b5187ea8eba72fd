// Advertising data as it travels over the air: a run of structures of one
// length byte, one type byte and the data. An advertiser's content is held
// as these bytes, and everything a watcher reports (name, service UUIDs,
// sections) is read back from them, as the platform does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <vostrel_sim/advertisers.hpp>

namespace sim {

// What one advertisement or one scan response can carry.
inline constexpr size_t kLegacyAdvertisingDataBytes = 31;
inline constexpr size_t kExtendedAdvertisingDataBytes = 1650;
// The length byte counts the type byte too.
inline constexpr size_t kMaxStructureDataBytes = 254;

// Advertising data types.
inline constexpr uint8_t kFlags = 0x01;
inline constexpr uint8_t kIncompleteUuid16List = 0x02;
inline constexpr uint8_t kCompleteUuid16List = 0x03;
inline constexpr uint8_t kIncompleteUuid32List = 0x04;
inline constexpr uint8_t kCompleteUuid32List = 0x05;
inline constexpr uint8_t kIncompleteUuid128List = 0x06;
inline constexpr uint8_t kCompleteUuid128List = 0x07;
inline constexpr uint8_t kShortenedLocalName = 0x08;
inline constexpr uint8_t kCompleteLocalName = 0x09;
inline constexpr uint8_t kTxPowerLevel = 0x0A;
inline constexpr uint8_t kServiceData16 = 0x16;
inline constexpr uint8_t kServiceData32 = 0x20;
inline constexpr uint8_t kServiceData128 = 0x21;
inline constexpr uint8_t kManufacturerData = 0xFF;

// Throws std::invalid_argument when a section holds more than one structure can.
std::vector<uint8_t> encodeAdvertisingData(const std::vector<vsim::DataSection>& sections);

// The structures of `bytes`; a zero length byte ends the data (what follows
// is padding). Throws std::invalid_argument when a structure runs past the end.
std::vector<vsim::DataSection> decodeAdvertisingData(const std::vector<uint8_t>& bytes);

// "0x01 3, 0x09 12": the structures and the bytes each occupies, for errors.
std::string describeStructures(const std::vector<vsim::DataSection>& sections);

// The advertisement a watcher reports for these structures: the local name
// (complete, else shortened; bytes that are not UTF-8 read as U+FFFD), the
// service UUIDs of every list, flags, TX power, service and manufacturer
// data, and the structures themselves as the data sections. Throws
// std::invalid_argument for a UUID list or a data structure of a length no
// advertiser writes.
vsim::Advertisement advertisementFromStructures(uint64_t address, int16_t rssi,
                                                std::vector<vsim::DataSection> sections);

// Little-endian in the air, the reverse of the text form.
void appendUuid128(std::vector<uint8_t>& out, const rt::guid& uuid);
// True for the UUIDs of the Bluetooth base, which travel as 16 bits.
bool isShortForm(const rt::guid& uuid);

}  // namespace sim
