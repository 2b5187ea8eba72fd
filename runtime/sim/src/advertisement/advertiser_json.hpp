// The "advertisers" world section. Each advertiser is an object:
//   "address":   "0x0000C47F510A3E21", "C4:7F:51:0A:3E:21" or a number
//   "name":      local name (UTF-8 in the JSON)
//   "rssi":      a number, or an array walked one value per advertisement
//   "intervalMs", "connectable"
//   "flags", "serviceUuids" (short "180D" or full), "txPower",
//   "serviceData": [{"uuid": "181A", "data": "hex"}],
//   "manufacturerData": [{"company": 65535, "data": "hex"}],
//   "sections": [{"type": 0-255, "data": "hex"}]   extra raw sections
// The advertisement's data sections are built the way a device lays them
// out: flags, 16-bit then 128-bit UUID lists, complete local name, tx power,
// service data, manufacturer data, then the raw sections.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>
#include <vostrel_sim/advertisers.hpp>

namespace sim {
std::vector<vsim::AdvertiserSpec> parseAdvertisers(const nlohmann::json& value);
}
