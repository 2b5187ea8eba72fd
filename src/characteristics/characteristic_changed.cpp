// The ValueChanged handler: every notification becomes a CharacteristicChanged
// event. Runs on runtime pool threads, for several characteristics at once.
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "characteristics/characteristic_io.hpp"
#include "connection/teardown_race.hpp"
#include "events/event_message.hpp"
#include "frame/guard.hpp"
#include "frame/little_endian.hpp"
#include "frame/log.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {
namespace {

constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";
constexpr size_t kServiceTextOffset = 8;
constexpr size_t kCharacteristicTextOffset = kServiceTextOffset + kUuidTextFieldSize;
constexpr size_t kValueLengthOffset = kCharacteristicTextOffset + kUuidTextFieldSize;
static_assert(kValueLengthOffset + 4 == kCharacteristicChangedHeaderSize);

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

void report(const Notification& notification) {
    const uint32_t length = notification.value ? notification.value->Length() : 0;
    const uint8_t* bytes = length > 0 ? notification.value->data() : nullptr;
    const size_t payloadLength = kCharacteristicChangedHeaderSize + length;
    std::array<uint8_t, kCharacteristicChangedHeaderSize + kLongestAttributeValue> onStack;
    std::unique_ptr<uint8_t[]> onHeap;
    uint8_t* payload = onStack.data();
    if (payloadLength > onStack.size()) {
        onHeap = std::make_unique_for_overwrite<uint8_t[]>(payloadLength);
        payload = onHeap.get();
    }
    writeCharacteristicChangedPayload(payload, notification.address, notification.serviceUuid,
                                      notification.characteristicUuid, bytes, length);
    // One dump of the whole message for all four lines: the payload's is its
    // tail, the value's the payload's tail.
    uint8_t header[kEventHeaderSize];
    writeEventHeader(header, CharacteristicChanged, static_cast<uint32_t>(payloadLength));
    HexText dump;
    dump.append(header, sizeof header);
    dump.append(payload, payloadLength);
    // The lines show the UUID texts of the payload's own fields.
    const std::string_view serviceText(reinterpret_cast<const char*>(payload + kServiceTextOffset),
                                       kUuidTextFieldSize - 1);
    const std::string_view characteristicText(reinterpret_cast<const char*>(payload + kCharacteristicTextOffset),
                                              kUuidTextFieldSize - 1);
    char addressDigits[16];  // formatted once for both lines
    fmt::format_to(addressDigits, FMT_COMPILE("{:016X}"), notification.address);
    const std::string_view address(addressDigits, sizeof addressDigits);

    logCompiled(3, kChangeTag,
                FMT_COMPILE("Received data from characteristic {} of service {} for device {}, length {}, data {}"),
                characteristicText, serviceText, address, length,
                dump.from(kEventHeaderSize + kCharacteristicChangedHeaderSize));
    onEvent(CharacteristicChanged, payload, payloadLength, dump);
    logCompiled(3, kChangeTag,
                FMT_COMPILE("Wrote data from characteristic {} of service {} for device {}, length {}, data {}"),
                characteristicText, serviceText, address, payloadLength, dump.from(kEventHeaderSize));
}

}  // namespace

void writeCharacteristicChangedPayload(uint8_t* payload, BleAddress address, const rt::guid& serviceUuid,
                                       const rt::guid& characteristicUuid, const uint8_t* value, uint32_t valueLength) {
    storeLittleEndian(payload, uint64_t{address});
    writeUuidText(reinterpret_cast<char*>(payload + kServiceTextOffset), kUuidTextFieldSize, serviceUuid);
    writeUuidText(reinterpret_cast<char*>(payload + kCharacteristicTextOffset), kUuidTextFieldSize, characteristicUuid);
    storeLittleEndian(payload + kValueLengthOffset, valueLength);
    if (valueLength > 0) std::memcpy(payload + kCharacteristicChangedHeaderSize, value, valueLength);
}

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
