// onEvent: the one place where event messages are built and queued.
#include "events/event_message.hpp"

#include <exception>
#include <limits>
#include <memory>

#include "events/guard.hpp"
#include "events/queues.hpp"
#include "frame/little_endian.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr const char* kOnEventTag = "NATIVE:onEvent";

// The whole message's length must fit the signed 32-bit length of a queued
// message (and so also the unsigned 32-bit payload length field).
constexpr size_t kMaxPayloadLength = size_t{std::numeric_limits<int32_t>::max()} - kEventHeaderSize;

void logGotEvent(int32_t eventType, size_t payloadLength, const TextInPlace& payloadDump) {
    logCompiledBefore(4, kOnEventTag, FMT_COMPILE("Got Event -> eventType: {}, of size {} with {}"), payloadDump,
                      eventType, payloadLength);
}

void logWroteEvent(int32_t eventType, size_t length, const TextInPlace& messageDump) {
    logCompiledBefore(4, kOnEventTag, FMT_COMPILE("Wrote Event -> eventType: {}, dataLength: {}, data {}"), messageDump,
                      eventType, length);
}

QueuedMessage buildMessage(int32_t eventType, const uint8_t* payload, size_t payloadLength,
                           const TextInPlace& messageDump, const TextInPlace& payloadDump) {
    logGotEvent(eventType, payloadLength, payloadDump);
    const size_t length = payloadLength + kEventHeaderSize;
    QueuedMessage message(eventType, static_cast<int32_t>(length));
    uint8_t* bytes = message.data();
    writeEventHeader(bytes, eventType, static_cast<uint32_t>(payloadLength));
    if (payloadLength != 0) std::memcpy(bytes + kEventHeaderSize, payload, payloadLength);
    logWroteEvent(eventType, length, messageDump);
    return message;
}

MessageQueue<QueuedMessage>& queueFor(int32_t eventType) noexcept {
    return eventType < 0 ? errorEventQueue() : eventQueue();
}

// Called in a handler of the failure that ends an event.
void logSerializationFailure() noexcept {
    logMessage(0, kOnEventTag, "exception occurred during event message serialization");
    try {
        throw;
    } catch (const std::exception& failure) {
        logMessage(0, kOnEventTag, exceptionText(failure));
    } catch (...) {
    }
}

void logTooLarge(int32_t eventType, size_t payloadLength) noexcept {
    try {
        logf(0, kOnEventTag, "Event of type {} dropped: a payload of {} bytes does not fit an event message", eventType,
             payloadLength);
    } catch (...) {
        logMessage(0, kOnEventTag, "Event dropped: its payload does not fit an event message");
    }
}

struct MessageDumps {
    TextInPlace message;
    TextInPlace payload;
};

void pushMessage(int32_t eventType, const uint8_t* payload, size_t payloadLength, const MessageDumps& dumps) {
    // Built where it stays until the push copies it into its slot. The push
    // waits while the queue is full: nothing is dropped on the way to the host.
    queueFor(eventType).push(buildMessage(eventType, payload, payloadLength, dumps.message, dumps.payload));
}

// `dumps` is null when the message's dump is still to be made.
void queueEvent(int32_t eventType, const uint8_t* payload, size_t payloadLength, const MessageDumps* dumps) noexcept {
    if (payloadLength > kMaxPayloadLength) {
        logTooLarge(eventType, payloadLength);
        return;
    }
    if (payload == nullptr && payloadLength != 0) {
        logMessage(0, kOnEventTag, "Event dropped: a payload length without payload bytes");
        return;
    }
    try {
        if (dumps) {
            pushMessage(eventType, payload, payloadLength, *dumps);
            return;
        }
        uint8_t header[kEventHeaderSize];
        writeEventHeader(header, eventType, static_cast<uint32_t>(payloadLength));
        HexText ownDump;
        ownDump.append(header, sizeof header);
        ownDump.append(payload, payloadLength);
        pushMessage(eventType, payload, payloadLength, {ownDump.inPlace(0), ownDump.inPlace(kEventHeaderSize)});
    } catch (...) {
        logSerializationFailure();
    }
}

}  // namespace

void writeEventHeader(uint8_t* out, int32_t eventType, uint32_t payloadLength) noexcept {
    storeLittleEndian(out, eventType);
    storeLittleEndian(out + 4, payloadLength);
}

void onEvent(int32_t eventType, const uint8_t* payload, size_t payloadLength) noexcept {
    queueEvent(eventType, payload, payloadLength, nullptr);
}

void onEvent(int32_t eventType, const uint8_t* payload, size_t payloadLength, const TextInPlace& messageDump,
             const TextInPlace& payloadDump) noexcept {
    const MessageDumps dumps{messageDump, payloadDump};
    queueEvent(eventType, payload, payloadLength, &dumps);
}

void onEvent(int32_t eventType, size_t payloadLength, WritePayload writePayload, const void* context,
             const TextInPlace& messageDump, const TextInPlace& payloadDump) noexcept {
    const size_t length = payloadLength + kEventHeaderSize;
    if (length > kInlineMessageBytes) {
        logTooLarge(eventType, payloadLength);
        return;
    }
    try {
        logGotEvent(eventType, payloadLength, payloadDump);
        logWroteEvent(eventType, length, messageDump);
    } catch (...) {
        logSerializationFailure();
        return;
    }
    queueFor(eventType).pushMade([&](void* storage) noexcept {
        auto* message = ::new (storage) QueuedMessage(QueuedMessage::InSlot{}, eventType, static_cast<int32_t>(length));
        uint8_t* const bytes = message->data();
        writeEventHeader(bytes, eventType, static_cast<uint32_t>(payloadLength));
        writePayload(bytes + kEventHeaderSize, context);
    });
}

}  // namespace vnb
