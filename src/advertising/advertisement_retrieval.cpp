#include "advertising/advertisement_retrieval.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "advertising/advertisement_texts.hpp"
#include "events/batch_fill.hpp"
#include "events/guard.hpp"
#include "events/queues.hpp"
#include "frame/log.hpp"
#include "frame/result_codes.hpp"

namespace vnb {
namespace {

namespace batch_result = result::getAdvertisementsAsByteBuffer;
namespace one_result = result::getAdvertisement;

int32_t deliverBatch(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten, int32_t* recordCount) {
    // A 32-bit host cannot hand over more than its address space.
    const auto usable = static_cast<size_t>(std::min<uint64_t>(bufferSize, std::numeric_limits<size_t>::max()));
    const auto batch = fillBatch(
        advertisementQueue(), usable, buffer, kMaxAdvertisementsPerBatch, [](const uint8_t*, size_t) noexcept {},
        [](size_t) noexcept { logMessage(1, "", "Dropped advertisement: Buffer size too small"); });
    *bytesWritten = batch.bytesWritten;
    *recordCount = batch.count;
    return batch.count > 0 ? batch_result::kWritten : batch_result::kNoneWritten;
}

constexpr const char* kOneAdvertisementTag = "NATIVE:getAdvertisements";

// The header promises hosts buffers of fixed sizes that hold any
// advertisement a radio can carry; a runtime that reports more must still
// not make the library write past them. `text` ends with its zero byte; a
// cut one ends with a new zero at the bound, after whole characters.
void copyBounded(char* destination, std::string_view text, size_t bound, const char* what) {
    if (text.size() <= bound) {
        std::memcpy(destination, text.data(), text.size());
        return;
    }
    size_t kept = bound - 1;
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    std::memcpy(destination, text.data(), kept);
    destination[kept] = '\0';
    logf(1, kOneAdvertisementTag, "Advertisement {} text of {} bytes cut to {}", what, text.size(), kept + 1);
}

// The UUID text and data text up to and including their first zero.
std::string_view upToFirstZero(const std::string& text) {
    const size_t end = text.find('\0');
    return std::string_view(text).substr(0, end == std::string::npos ? text.size() : end + 1);
}

int32_t deliverOne(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi, char* localName) {
    QueuedAdvertisement record;
    if (!advertisementQueue().tryPop(record)) return one_result::kNoneDelivered;
    const auto texts = readAdvertisementTexts(record.data(), record.length);
    *address = texts.address;
    *rssi = texts.rssi;
    copyBounded(localName, texts.localName, VNB_MAX_LOCAL_NAME_TEXT, "name");
    copyBounded(serviceUuids, upToFirstZero(texts.serviceUuids), VNB_MAX_SERVICE_UUIDS_TEXT, "service UUIDs");
    copyBounded(dataSections, upToFirstZero(texts.dataSections), VNB_MAX_DATA_SECTIONS_TEXT, "data sections");
    return one_result::kDelivered;
}

}  // namespace

int32_t getAdvertisementBatch(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten,
                              int32_t* recordCount) noexcept {
    if (!bytesWritten || !recordCount) return batch_result::kNoneWritten;
    if (!buffer || bufferSize == 0) {  // nothing to fill: nothing is taken
        *bytesWritten = 0;
        *recordCount = 0;
        return batch_result::kNoneWritten;
    }
    return guardedExport("NATIVE:getAdvertisementsAsByteBuffer", "getAdvertisementsAsByteBuffer",
                         "Error (exception) occurred when serializing advertisement data", batch_result::kNoneWritten,
                         [&] { return deliverBatch(bufferSize, buffer, bytesWritten, recordCount); });
}

int32_t getOneAdvertisement(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi,
                            char* localName) noexcept {
    if (!address || !serviceUuids || !dataSections || !rssi || !localName) return one_result::kNoneDelivered;
    return guardedExport(kOneAdvertisementTag, "getAdvertisement",
                         "Error (exception) occurred when pulling advertisement data", one_result::kNoneDelivered,
                         [&] { return deliverOne(address, serviceUuids, dataSections, rssi, localName); });
}

}  // namespace vnb
