// onEvent: the one place where event messages are built and queued.
#include "events/event_message.hpp"

#include <exception>
#include <limits>
#include <memory>

#include "events/guard.hpp"
#include "events/queues.hpp"
#include "events/text/notification_text.hpp"
#include "frame/little_endian.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr const char* kOnEventTag = "NATIVE:onEvent";

// The whole message's length must fit the signed 32-bit length of a queued
// message (and so also the unsigned 32-bit payload length field).
constexpr size_t kMaxPayloadLength = size_t{std::numeric_limits<int32_t>::max()} - kEventHeaderSize;

// The sign alone picks the queue: -1 goes to the error events, 0 and above to the ordinary ones.
MessageQueue<QueuedMessage>& queueFor(int32_t eventType) noexcept {
    return eventType < 0 ? errorEventQueue() : eventQueue();
}

// Called in a handler of the failure that ends an event.
void logSerializationFailure() noexcept {
    // Logged before the rethrow, so this line appears whatever type the failure has. The bare
    // throw needs an exception being handled; without one it would end the process.
    logMessage(0, kOnEventTag, "exception occurred during event message serialization");
    try {
        throw;
    } catch (const std::exception& failure) {
        logMessage(0, kOnEventTag, exceptionText(failure));
    } catch (...) {
    }
}

// Formatting can itself throw, and this function is noexcept, so the fallback is a fixed text
// without the numbers.
void logTooLarge(int32_t eventType, size_t payloadLength) noexcept {
    try {
        logf(0, kOnEventTag, "Event of type {} dropped: a payload of {} bytes does not fit an event message", eventType,
             payloadLength);
    } catch (...) {
        logMessage(0, kOnEventTag, "Event dropped: its payload does not fit an event message");
    }
}

}  // namespace

// Needs room for eight bytes at out: the type in the first four, the payload length in the next
// four. Type 3 with 20 payload bytes gives 03 00 00 00 14 00 00 00.
void writeEventHeader(uint8_t* out, int32_t eventType, uint32_t payloadLength) noexcept {
    storeLittleEndian(out, eventType);
    storeLittleEndian(out + 4, payloadLength);
}

void onEvent(int32_t eventType, const EventPayload& payload) noexcept {
    if (payload.length > kMaxPayloadLength) {
        logTooLarge(eventType, payload.length);
        return;
    }
    if (!payload.complete()) {
        logMessage(0, kOnEventTag, "Event dropped: a payload length without payload bytes");
        return;
    }
    const size_t length = payload.length + kEventHeaderSize;
    const auto write = [&](QueuedMessage& message) noexcept {
        writeEventHeader(message.data(), eventType, static_cast<uint32_t>(payload.length));
        payload.writeTo(message.data() + kEventHeaderSize);
    };
    try {
        if (length <= kInlineMessageBytes) {
            logEventLines(eventType, payload);
            // Written straight into its slot. The push waits while the queue
            // is full: nothing is dropped on the way to the host.
            queueFor(eventType).pushMade([&](void* storage) noexcept {
                write(*::new (storage) QueuedMessage(QueuedMessage::InSlot{}, eventType, static_cast<int32_t>(length)));
            });
            return;
        }
        QueuedMessage message(eventType, static_cast<int32_t>(length));
        write(message);
        logEventLines(eventType, payload);
        queueFor(eventType).push(std::move(message));
    } catch (...) {
        logSerializationFailure();
    }
}

}  // namespace vnb
