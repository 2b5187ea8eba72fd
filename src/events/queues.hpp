// The three queues of the library and their element types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "events/message_bytes.hpp"
#include "events/message_queue.hpp"

namespace vnb {

// The inline room of each element: with its 8-byte header and a slot's turn
// and length, an event message fills three cache lines (a notification with
// a value of up to 74 bytes needs no heap block), an advertisement record
// two (the advertisement queue has twice as many slots).
inline constexpr size_t kInlineMessageBytes = 168;
inline constexpr size_t kInlineAdvertisementBytes = 104;

// One event message (header included). Moving transfers the bytes and
// leaves the source empty.
struct QueuedMessage {
    int32_t eventType = 0;
    int32_t length = 0;  // whole message, header included; never negative
    MessageBytes<kInlineMessageBytes> bytes;

    QueuedMessage() noexcept = default;
    // Room for a message of `size` bytes, not yet written.
    QueuedMessage(int32_t type, int32_t size) : eventType(type), length(size), bytes(static_cast<size_t>(size)) {}
    // The same for a message that travels inside its slot (`size` at most
    // kInlineMessageBytes): no memory is asked for.
    struct InSlot {};
    QueuedMessage(InSlot, int32_t type, int32_t size) noexcept : eventType(type), length(size) {}
    QueuedMessage(QueuedMessage&& other) noexcept { *this = std::move(other); }
    QueuedMessage& operator=(QueuedMessage&& other) noexcept {
        if (this != &other) {
            eventType = other.eventType;
            const int32_t old = std::exchange(length, std::exchange(other.length, 0));
            bytes.takeFrom(other.bytes, static_cast<size_t>(length), static_cast<size_t>(old));
        }
        return *this;
    }
    ~QueuedMessage() { bytes.free(static_cast<size_t>(length)); }

    uint8_t* data() noexcept { return bytes.get(static_cast<size_t>(length)); }
    const uint8_t* data() const noexcept { return bytes.get(static_cast<size_t>(length)); }
};

// One advertisement record. Moving transfers the bytes and leaves the source
// empty.
struct QueuedAdvertisement {
    uint64_t length = 0;
    MessageBytes<kInlineAdvertisementBytes> bytes;

    QueuedAdvertisement() noexcept = default;
    // Room for a record of `size` bytes, not yet written.
    explicit QueuedAdvertisement(uint64_t size) : length(size), bytes(static_cast<size_t>(size)) {}
    QueuedAdvertisement(QueuedAdvertisement&& other) noexcept { *this = std::move(other); }
    QueuedAdvertisement& operator=(QueuedAdvertisement&& other) noexcept {
        if (this != &other) {
            const uint64_t old = std::exchange(length, std::exchange(other.length, 0));
            bytes.takeFrom(other.bytes, static_cast<size_t>(length), static_cast<size_t>(old));
        }
        return *this;
    }
    ~QueuedAdvertisement() { bytes.free(static_cast<size_t>(length)); }

    uint8_t* data() noexcept { return bytes.get(static_cast<size_t>(length)); }
    const uint8_t* data() const noexcept { return bytes.get(static_cast<size_t>(length)); }
};

// Beside a slot's turn and length, an element fills its slot's cache lines.
static_assert(queue_detail::kSlotBytes<QueuedMessage> == 3 * kCacheLine &&
                  sizeof(QueuedMessage) == 3 * kCacheLine - queue_detail::kSlotHeaderBytes,
              "an event message with its inline bytes fills a three-line slot");
static_assert(queue_detail::kSlotBytes<QueuedAdvertisement> == 2 * kCacheLine &&
                  sizeof(QueuedAdvertisement) == 2 * kCacheLine - queue_detail::kSlotHeaderBytes,
              "an advertisement record with its inline bytes fills a two-line slot");

inline constexpr uint64_t kAdvertisementQueueCapacity = 1024;
inline constexpr uint64_t kEventQueueCapacity = 512;
inline constexpr uint64_t kErrorEventQueueCapacity = 512;

// A queue with its storage in one object. Destroying it closes the queue
// and leaves it in place: the queue object itself is never destroyed, so a
// thread still in push when this object goes finds the queue where it left
// it (LibraryState says when that happens).
template <class Element, uint64_t Capacity>
class LibraryQueue {
public:
    LibraryQueue() { ::new (static_cast<void*>(queueBytes_)) MessageQueue<Element>(Capacity, storage_); }
    ~LibraryQueue() { queue().close(); }
    LibraryQueue(const LibraryQueue&) = delete;
    LibraryQueue& operator=(const LibraryQueue&) = delete;

    MessageQueue<Element>& queue() noexcept {
        return *std::launder(reinterpret_cast<MessageQueue<Element>*>(queueBytes_));
    }

private:
    alignas(kCacheLine) unsigned char storage_[MessageQueue<Element>::storageBytes(Capacity)];
    alignas(MessageQueue<Element>) unsigned char queueBytes_[sizeof(MessageQueue<Element>)];
};

// The three queues, closed in reverse order of declaration: error events,
// events, advertisements.
struct LibraryQueues {
    LibraryQueue<QueuedAdvertisement, kAdvertisementQueueCapacity> advertisements;
    LibraryQueue<QueuedMessage, kEventQueueCapacity> events;
    LibraryQueue<QueuedMessage, kErrorEventQueueCapacity> errorEvents;
};

// The library's own queues, in its state (library/library_state.cpp gives
// them: the state stands above the parts it holds).
MessageQueue<QueuedAdvertisement>& advertisementQueue();
MessageQueue<QueuedMessage>& eventQueue();
MessageQueue<QueuedMessage>& errorEventQueue();

}  // namespace vnb
