// Handing captured advertisement records to the host, in batches or one by
// one as texts. Both forms take from the same queue, and a record that does
// not fit a batch stays at its front, so nothing is skipped or delivered
// twice.
#pragma once

#include <cstdint>

namespace vnb {

inline constexpr int32_t kMaxAdvertisementsPerBatch = 1024;

int32_t getAdvertisementBatch(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten,
                              int32_t* recordCount) noexcept;
int32_t getOneAdvertisement(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi,
                            char* localName) noexcept;

}  // namespace vnb
