// The ValueChanged handler: every notification becomes a CharacteristicChanged
// event. Runs on runtime pool threads, for several characteristics at once.
#include <array>
#include <cstring>
#include <memory>

#include "characteristics/characteristic_io.hpp"
#include "characteristics/notification_source.hpp"
#include "connection/teardown_race.hpp"
#include "events/event_message.hpp"
#include "events/guard.hpp"
#include "events/queues.hpp"
#include "frame/little_endian.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";
constexpr size_t kValueLengthOffset = NotificationSource::kHeadSize;
static_assert(kValueLengthOffset + 4 == kCharacteristicChangedHeaderSize);
static_assert(HexText::roomBefore(kEventHeaderSize) >= NotificationSource::kLineHeadRoom,
              "the handler's lines are written around the dump");

// The longest attribute value a device can send; payloads up to this size are
// built on the stack.
constexpr size_t kLongestAttributeValue = 512;

struct Notification {
    BleAddress address = 0;
    rt::guid serviceUuid;
    rt::guid characteristicUuid;
    rt::Ref<rt::IBuffer> value;
};

// The notification's parts, or false (logged) when the characteristic no
// longer leads to a service or a device.
bool collect(const rt::Ref<rt::IGattCharacteristic>& sender, const rt::Ref<rt::IGattValueChangedEventArgs>& args,
             Notification& notification) {
    const auto service = sender->Service();
    if (!service) {
        logMessage(3, kChangeTag, "Notification dropped: the characteristic no longer belongs to a service");
        return false;
    }
    const auto device = service->Device();
    if (!device) {
        logMessage(3, kChangeTag, "Notification dropped: the characteristic's service no longer has a device");
        return false;
    }
    notification.address = device->BluetoothAddress();
    notification.serviceUuid = service->Uuid();
    notification.characteristicUuid = sender->Uuid();
    notification.value = args->CharacteristicValue();
    return true;
}

struct KeptValue {
    const NotificationSource* source;
    const uint8_t* bytes;
    uint32_t length;
};

// The payload: the source's head, the value's length and the value.
void writeChangedPayload(uint8_t* payload, const NotificationSource& source, const uint8_t* bytes,
                         uint32_t length) noexcept {
    std::memcpy(payload, source.head, sizeof source.head);
    storeLittleEndian(payload + kValueLengthOffset, length);
    if (length > 0) std::memcpy(payload + kCharacteristicChangedHeaderSize, bytes, length);
}

void writeKeptPayload(uint8_t* payload, const void* context) noexcept {
    const auto& value = *static_cast<const KeptValue*>(context);
    writeChangedPayload(payload, *value.source, value.bytes, value.length);
}

// A value the source keeps: the payload is written straight into the queue's
// slot (the message travels inside it), and the source's texts, with this
// value's dump in them, are the lines.
void reportKept(NotificationSource& source, const uint8_t* bytes, uint32_t length) {
    static_assert(kEventHeaderSize + kCharacteristicChangedHeaderSize + NotificationSource::kKeptValueBytes <=
                      kInlineMessageBytes,
                  "a kept value's message travels inside its slot");
    source.showValue(bytes, length);
    logMessage(3, kChangeTag, source.received.begin());
    const KeptValue value{&source, bytes, length};
    onEvent(CharacteristicChanged, kCharacteristicChangedHeaderSize + length, &writeKeptPayload, &value,
            source.messageDumpInPlace(length), source.payloadDumpInPlace(length));
    logMessage(3, kChangeTag, source.wroteData.begin());
}

// Any other value: the payload is laid out here, and each line's head is
// written in front of its tail in a dump of this notification's; the first
// goes where the prefix's dump is written after it.
void reportInDump(NotificationSource& source, const uint8_t* bytes, uint32_t length) {
    const size_t payloadLength = kCharacteristicChangedHeaderSize + length;
    std::array<uint8_t, kCharacteristicChangedHeaderSize + kLongestAttributeValue> onStack;
    std::unique_ptr<uint8_t[]> onHeap;
    uint8_t* payload = onStack.data();
    if (payloadLength > onStack.size()) {
        onHeap = std::make_unique_for_overwrite<uint8_t[]>(payloadLength);
        payload = onHeap.get();
    }
    writeChangedPayload(payload, source, bytes, length);
    HexText dump;
    dump.appendLater(NotificationSource::kMessagePrefixSize);
    dump.append(bytes, length);
    logHeadBefore(3, kChangeTag, source.received, dump.inPlaceBeforeLater(NotificationSource::kMessagePrefixSize));
    dump.writeMade<NotificationSource::kMessagePrefixSize>(0, source.prefixDump());
    onEvent(CharacteristicChanged, payload, payloadLength, dump.inPlace(0), dump.inPlace(kEventHeaderSize));
    logHeadBefore(3, kChangeTag, source.wroteData, dump.inPlace(kEventHeaderSize));
}

// One dump of the whole message serves all four lines: the payload's is its
// tail, the value's the payload's tail. The dump of the message's prefix is
// the source's; the value's is made from the runtime's buffer, not from a
// copy of it.
void report(const Notification& notification) {
    const uint32_t length = notification.value ? notification.value->Length() : 0;
    const uint8_t* bytes = length > 0 ? notification.value->data() : nullptr;
    auto& source = notificationSource(notification.address, notification.serviceUuid, notification.characteristicUuid);
    source.makeLengthParts(length);
    if (NotificationSource::keepsValue(length))
        reportKept(source, bytes, length);
    else
        reportInDump(source, bytes, length);
}

}  // namespace

void onDataReceivedCPP(const rt::Ref<rt::IGattCharacteristic>& sender,
                       const rt::Ref<rt::IGattValueChangedEventArgs>& args) noexcept {
    try {
        Notification notification;
        if (!sender || !args || !collect(sender, args, notification)) return;
        report(notification);
    } catch (...) {
        if (isDisconnectedFailure(std::current_exception())) {
            // The device was disconnected while this notification was on its way.
            logMessage(3, kChangeTag, "Notification dropped: its device was disconnected");
            return;
        }
        reportCaughtAt(1, kChangeTag, "onDataReceivedCPP", "Error (Exception) occurred during serialization");
    }
}

}  // namespace vnb
