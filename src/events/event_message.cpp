// onEvent: the one place where event messages are built and queued.
#include "events/event_message.hpp"

#include <exception>
#include <limits>
#include <memory>

#include "events/queues.hpp"
#include "frame/guard.hpp"
#include "frame/little_endian.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr const char* kOnEventTag = "NATIVE:onEvent";

// The whole message's length must fit the signed 32-bit length of a queued
// message (and so also the unsigned 32-bit payload length field).
constexpr size_t kMaxPayloadLength = size_t{std::numeric_limits<int32_t>::max()} - kEventHeaderSize;

QueuedMessage buildMessage(int32_t eventType, const uint8_t* payload, size_t payloadLength) {
    logf(4, kOnEventTag, "Got Event -> eventType: {}, of size {} with {}", eventType, payloadLength,
         HexDump{payload, payloadLength});
    const size_t length = payloadLength + kEventHeaderSize;
    QueuedMessage message(eventType, static_cast<int32_t>(length));
    uint8_t* bytes = message.data();
    storeLittleEndian(bytes, eventType);
    storeLittleEndian(bytes + 4, static_cast<uint32_t>(payloadLength));
    if (payloadLength != 0) std::memcpy(bytes + kEventHeaderSize, payload, payloadLength);
    logf(4, kOnEventTag, "Wrote Event -> eventType: {}, dataLength: {}, data {}", eventType, length,
         HexDump{bytes, length});
    return message;
}

void logTooLarge(int32_t eventType, size_t payloadLength) noexcept {
    try {
        logf(0, kOnEventTag, "Event of type {} dropped: a payload of {} bytes does not fit an event message", eventType,
             payloadLength);
    } catch (...) {
        logMessage(0, kOnEventTag, "Event dropped: its payload does not fit an event message");
    }
}

}  // namespace

void onEvent(int32_t eventType, const uint8_t* payload, size_t payloadLength) noexcept {
    if (payloadLength > kMaxPayloadLength) {
        logTooLarge(eventType, payloadLength);
        return;
    }
    if (payload == nullptr && payloadLength != 0) {
        logMessage(0, kOnEventTag, "Event dropped: a payload length without payload bytes");
        return;
    }
    QueuedMessage message;
    try {
        message = buildMessage(eventType, payload, payloadLength);
    } catch (const std::exception& failure) {
        logMessage(0, kOnEventTag, "exception occurred during event message serialization");
        logMessage(0, kOnEventTag, exceptionText(failure));
        return;
    } catch (...) {
        logMessage(0, kOnEventTag, "exception occurred during event message serialization");
        return;
    }
    // Waits while the queue is full: nothing is dropped on the way to the host.
    (eventType < 0 ? errorEventQueue() : eventQueue()).push(std::move(message));
}

}  // namespace vnb
