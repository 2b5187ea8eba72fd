// The "advertisers" world section. Each advertiser is an object:
//   "address":   "0x0000C47F510A3E21", "C4:7F:51:0A:3E:21" or a number
//   "rssi":      a number, or an array walked one value per advertisement
//   "intervalMs", "connectable"
//   "extended":  true for an extended advertisement (1650 bytes of data, no
//                scan response); otherwise legacy (31 bytes, and 31 more in
//                "scanResponse")
// and its advertising data, either raw:
//   "data":      "02 01 06 05 09 50 75 6C 73" (the structures in hexadecimal)
// or as fields, laid out as a device lays them out (flags, 16-bit then
// 128-bit UUID lists, complete local name, tx power, service data,
// manufacturer data, then the raw sections):
//   "name" (UTF-8), "flags", "serviceUuids" (short "180D" or full), "txPower",
//   "serviceData": [{"uuid": "181A", "data": "hex"}],
//   "manufacturerData": [{"company": 65535, "data": "hex"}],
//   "sections": [{"type": 0-255, "data": "hex"}]   extra raw sections
// "scanResponse" is hexadecimal text or an object of the same fields.
// Either form becomes bytes first; what a watcher reports is read back from
// them. Content no advertiser could send is refused, naming the advertiser
// and the limit.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>
#include <vostrel_sim/advertisers.hpp>

namespace sim {
std::vector<vsim::AdvertiserSpec> parseAdvertisers(const nlohmann::json& value);
}
