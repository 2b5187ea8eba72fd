// What every notification of one characteristic of one device carries the
// same: the payload's leading bytes (the address and the two UUID texts), their
// dump, and the text by which the handler's lines name the three. A device
// notifying a characteristic again and again is the common case, so these are
// made once per thread for the characteristics it saw last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vostrel_rt/base.hpp>

#include "connection/device_registry.hpp"
#include "events/event_message.hpp"
#include "frame/log.hpp"
#include "frame/uuid_text.hpp"

namespace vnb {

struct NotificationSource {
    // CharacteristicChanged payload: address (8), service UUID text field
    // (37), characteristic UUID text field (37); the value's length follows,
    // then the value.
    static constexpr size_t kServiceTextOffset = 8;
    static constexpr size_t kCharacteristicTextOffset = kServiceTextOffset + kUuidTextFieldSize;
    static constexpr size_t kHeadSize = kCharacteristicTextOffset + kUuidTextFieldSize;
    // "characteristic <36> of service <36> for device <16 hex digits>"
    static constexpr size_t kNamesLength = 15 + 36 + 12 + 36 + 12 + 16;

    BleAddress address = 0;
    rt::guid serviceUuid;
    rt::guid characteristicUuid;
    uint8_t head[kHeadSize] = {};
    char headDump[3 * kHeadSize] = {};  // ":AB" per byte of head
    FixedText<kNamesLength> names;

    // The dumps of the message header and of the payload's value length
    // field, for the value length of the notification before (mostly the
    // length of the next one as well).
    static constexpr size_t kValueLengthFieldSize = 4;
    uint32_t dumpedValueLength = 0;
    bool lengthsDumped = false;
    char headerDump[3 * kEventHeaderSize] = {};
    char valueLengthDump[3 * kValueLengthFieldSize] = {};

    // Makes the two length dumps for `valueLength` unless they are already.
    void dumpLengths(uint32_t valueLength) noexcept;
};

// The source of a notification from this device, service and characteristic,
// made now when this thread has not seen it lately. The reference stays valid
// until the thread's next call. Allocates nothing.
NotificationSource& notificationSource(BleAddress address, const rt::guid& serviceUuid,
                                       const rt::guid& characteristicUuid) noexcept;

}  // namespace vnb
