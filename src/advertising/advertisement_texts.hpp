// One advertisement record read back into the texts of the single retrieval.
#pragma once

#include <cstdint>
#include <string>

namespace vnb {

struct AdvertisementTexts {
    uint64_t address = 0;
    int32_t rssi = 0;
    std::string localName;     // with its zero byte
    std::string serviceUuids;  // "uuid;uuid" and a zero byte
    std::string dataSections;  // "Type: 9, Data: <bytes>\n" per section and a zero byte
};

// Throws std::length_error when the record is shorter than its fields say.
AdvertisementTexts readAdvertisementTexts(const uint8_t* record, uint64_t length);

}  // namespace vnb
