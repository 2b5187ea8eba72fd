// Event retrieval: how the host drains events and error events, singly or in
// batches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vnb {

// The oldest event (error event) with its type and real length; false when
// there is none or an output is missing. A buffer too small for it comes back
// zeroed and the message is discarded.
bool deliverEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) noexcept;
bool deliverErrorEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength) noexcept;

// False, with the outputs there are set to nothing delivered, for a batch call
// without its outputs or without a buffer to fill (none, or one of no size).
bool validBatchArguments(size_t bufferSize, const uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount) noexcept;

// As many whole messages as fit, back to back; 1 when any was delivered.
int32_t deliverEventBatch(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount);
int32_t deliverErrorEventBatch(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount) noexcept;

}  // namespace vnb
