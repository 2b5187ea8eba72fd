/*
 * Decodes one packed advertisement record into numbers and display texts. readAdvertisementTexts
 * takes the fields strictly in layout order through a RecordReader, because each length or count
 * tells where the next field starts. A record that ends too early throws instead of being read
 * past its end.
 */
#include "advertising/advertisement_texts.hpp"

#include <stdexcept>

#include "frame/little_endian.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

class RecordReader {
public:
    RecordReader(const uint8_t* record, uint64_t length) : next_(record), left_(length) {}

    // Returns a pointer into the record itself, so the bytes must be copied while the record
    // exists.
    const char* take(uint64_t count) {
        if (count > left_) throw std::length_error("advertisement record is truncated");
        const char* at = reinterpret_cast<const char*>(next_);
        next_ += count;
        left_ -= count;
        return at;
    }
    uint32_t u32() { return little<uint32_t>(); }
    uint64_t u64() { return little<uint64_t>(); }

private:
    template <class U>
    U little() {
        return loadLittleEndian<U>(reinterpret_cast<const uint8_t*>(take(sizeof(U))));
    }

    const uint8_t* next_;
    uint64_t left_;
};

}  // namespace

AdvertisementTexts readAdvertisementTexts(const uint8_t* record, uint64_t length) {
    RecordReader in(record, length);
    AdvertisementTexts texts;
    texts.address = in.u64();
    texts.rssi = static_cast<int32_t>(in.u32());

    const uint32_t nameLength = in.u32();
    // The length includes the closing zero byte, so even an empty name has 1. That zero is kept in
    // localName.
    if (nameLength == 0) throw std::length_error("advertisement record has no name field");
    texts.localName.assign(in.take(nameLength), nameLength);

    const uint32_t uuidCount = in.u32();
    for (uint32_t i = 0; i < uuidCount; ++i) {
        if (i != 0) texts.serviceUuids.push_back(';');
        // Drops each field's closing zero: two UUIDs give 36 + 1 + 36 = 73 characters before the
        // final zero.
        texts.serviceUuids.append(in.take(kUuidTextFieldSize), kUuidTextFieldSize - 1);
    }
    texts.serviceUuids.push_back('\0');

    const uint32_t sectionCount = in.u32();
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t type = in.u32();
        const uint32_t dataLength = in.u32();
        texts.dataSections += "Type: ";
        texts.dataSections += std::to_string(type);
        texts.dataSections += ", Data: ";
        // The data is appended unchanged, so it may hold zero bytes in the middle of the text.
        // Type 9 with the bytes "ab" gives "Type: 9, Data: ab" and a newline.
        texts.dataSections.append(in.take(dataLength), dataLength);
        texts.dataSections.push_back('\n');
    }
    texts.dataSections.push_back('\0');
    return texts;
}

}  // namespace vnb
