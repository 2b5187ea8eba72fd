#include "advertising/advertisement_retrieval.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "advertising/advertisement_texts.hpp"
#include "events/batch_fill.hpp"
#include "events/queues.hpp"
#include "frame/guard.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

int32_t deliverBatch(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten, int32_t* recordCount) {
    // A 32-bit host cannot hand over more than its address space.
    const auto usable = static_cast<size_t>(std::min<uint64_t>(bufferSize, std::numeric_limits<size_t>::max()));
    const auto batch = fillBatch(
        advertisementQueue(), usable, buffer, kMaxAdvertisementsPerBatch, [](const uint8_t*, size_t) noexcept {},
        [](size_t) noexcept { logMessage(1, "", "Dropped advertisement: Buffer size too small"); });
    *bytesWritten = batch.bytesWritten;
    *recordCount = batch.count;
    return batch.count > 0 ? 1 : 0;
}

// The name, UUID text and data text up to and including their first zero.
void copyText(char* destination, const std::string& text) {
    const size_t end = text.find('\0');
    std::memcpy(destination, text.data(), end == std::string::npos ? text.size() : end + 1);
}

int32_t deliverOne(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi, char* localName) {
    QueuedAdvertisement record;
    if (!advertisementQueue().tryPop(record)) return 0;
    const auto texts = readAdvertisementTexts(record.data(), record.length);
    *address = texts.address;
    *rssi = texts.rssi;
    std::memcpy(localName, texts.localName.data(), texts.localName.size());
    copyText(serviceUuids, texts.serviceUuids);
    copyText(dataSections, texts.dataSections);
    return 1;
}

}  // namespace

int32_t getAdvertisementBatch(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten,
                              int32_t* recordCount) noexcept {
    if (!bytesWritten || !recordCount) return 0;
    if (!buffer || bufferSize == 0) {  // nothing to fill: nothing is taken
        *bytesWritten = 0;
        *recordCount = 0;
        return 0;
    }
    return guardedExport("NATIVE:getAdvertisementsAsByteBuffer", "getAdvertisementsAsByteBuffer",
                         "Error (exception) occurred when serializing advertisement data", int32_t{0},
                         [&] { return deliverBatch(bufferSize, buffer, bytesWritten, recordCount); });
}

int32_t getOneAdvertisement(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi,
                            char* localName) noexcept {
    if (!address || !serviceUuids || !dataSections || !rssi || !localName) return 0;
    return guardedExport("NATIVE:getAdvertisements", "getAdvertisement",
                         "Error (exception) occurred when pulling advertisement data", int32_t{0},
                         [&] { return deliverOne(address, serviceUuids, dataSections, rssi, localName); });
}

}  // namespace vnb
