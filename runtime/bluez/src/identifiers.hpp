// BlueZ's texts for addresses and UUIDs, as the surface's numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <vostrel_rt/base.hpp>

namespace vbz {

// "AA:BB:CC:DD:EE:FF" <-> the 48-bit address in the low bits.
std::optional<uint64_t> parseAddress(std::string_view text);
std::string formatAddress(uint64_t address);

// "0000180f-0000-1000-8000-00805f9b34fb" <-> GUID.
std::optional<rt::guid> parseUuid(std::string_view text);

// The UUID's 16 bytes in the little-endian order of advertising data, and
// the shortest form the Bluetooth base UUID allows (2, 4 or 16 bytes).
std::string shortestUuidBytes(const rt::guid& uuid);

}  // namespace vbz
