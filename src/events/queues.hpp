// The three queues of the library and their element types.
#pragma once

#include <cstdint>
#include <memory>

#include "message_queue.hpp"

namespace vnb {

// One event message (header included) in an owned buffer.
struct QueuedMessage {
    int32_t eventType = 0;
    int32_t length = 0;  // whole message, header included; never negative
    std::unique_ptr<uint8_t[]> bytes;
};

// One advertisement record in an owned buffer.
struct QueuedAdvertisement {
    uint64_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

inline constexpr uint64_t kAdvertisementQueueCapacity = 1024;
inline constexpr uint64_t kEventQueueCapacity = 512;
inline constexpr uint64_t kErrorEventQueueCapacity = 512;

MessageQueue<QueuedAdvertisement>& advertisementQueue();
MessageQueue<QueuedMessage>& eventQueue();
MessageQueue<QueuedMessage>& errorEventQueue();

}  // namespace vnb
