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

    static constexpr size_t kValueLengthFieldSize = 4;
    // The message's bytes before the value: its header, the head above, the
    // value's length.
    static constexpr size_t kMessagePrefixSize = kEventHeaderSize + kHeadSize + kValueLengthFieldSize;
    static constexpr size_t kHeadDumpAt = 3 * kEventHeaderSize;
    static constexpr size_t kValueLengthDumpAt = kHeadDumpAt + 3 * kHeadSize;
    static constexpr size_t kLineHeadRoom = 192;

    BleAddress address = 0;
    rt::guid serviceUuid;
    rt::guid characteristicUuid;
    uint8_t head[kHeadSize] = {};
    FixedText<kNamesLength> names;
    // ":AB" per byte of the message's prefix. The head's part is made with the
    // source; the parts of the header and of the value's length (which
    // depend on the value's length) with the parts below.
    char prefixDump[3 * kMessagePrefixSize] = {};

    // What depends on the value's length, made for the value length of the
    // notification before (mostly the length of the next one too): besides
    // the two parts of the dump, the heads of the handler's two lines,
    // "Received data from .., length n, data " and "Wrote data from ..,
    // length n + 86, data ".
    uint32_t madeValueLength = 0;
    bool lengthPartsMade = false;
    LineHead<kLineHeadRoom> receivedHead;
    LineHead<kLineHeadRoom> wroteDataHead;

    // Makes the parts above for `valueLength` unless they are already.
    void makeLengthParts(uint32_t valueLength) noexcept;
};

// The source of a notification from this device, service and characteristic,
// made now when this thread has not seen it lately. The reference stays valid
// until the thread's next call. Allocates nothing.
NotificationSource& notificationSource(BleAddress address, const rt::guid& serviceUuid,
                                       const rt::guid& characteristicUuid) noexcept;

}  // namespace vnb
