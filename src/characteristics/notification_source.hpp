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
    static constexpr size_t kPayloadPrefixSize = kHeadSize + kValueLengthFieldSize;
    // The message's bytes before the value: its header, the payload's prefix.
    static constexpr size_t kMessagePrefixSize = kEventHeaderSize + kPayloadPrefixSize;
    static constexpr size_t kLineHeadRoom = 192;
    // Values up to this size are dumped straight into the texts below, which
    // then make every line of the notification; longer ones into a dump of
    // their own, with the lines written around it.
    static constexpr size_t kKeptValueBytes = 64;
    // Room in front of the message's dump for the heads of onEvent's lines.
    static constexpr size_t kDumpFrontRoom = 96;
    static constexpr size_t kPayloadPrefixDumpLength = 3 * kPayloadPrefixSize - 1;

    BleAddress address = 0;
    rt::guid serviceUuid;
    rt::guid characteristicUuid;
    uint8_t head[kHeadSize] = {};
    FixedText<kNamesLength> names;
    // After its front room, the message's dump, ":AB" per byte: the head's
    // part made with the source, the header's and the value length's with
    // the parts below, the value's for each notification of a kept value.
    char messageDump[kDumpFrontRoom + 3 * (kMessagePrefixSize + kKeptValueBytes) + 1] = {};

    // What depends on the value's length, made for the value length of the
    // notification before (mostly the length of the next one too): besides
    // the two parts of the dump, the heads of the handler's two lines,
    // "Received data from .., length n, data " and "Wrote data from ..,
    // length n + 86, data ". Each is followed by its tail for a kept value:
    // the value's dump, and the payload's (its prefix's part made with the
    // other parts).
    uint32_t madeValueLength = 0;
    bool lengthPartsMade = false;
    LineHead<kLineHeadRoom, 3 * kKeptValueBytes + 1> received;
    LineHead<kLineHeadRoom, 3 * (kPayloadPrefixSize + kKeptValueBytes) + 1> wroteData;

    // ":AB" for each byte of the message's prefix.
    const char* prefixDump() const noexcept { return messageDump + kDumpFrontRoom; }
    static bool keepsValue(uint32_t valueLength) noexcept { return valueLength != 0 && valueLength <= kKeptValueBytes; }
    // For a kept value of `valueLength` bytes, with the length parts made for
    // it: writes its dump into the texts, which then read as the handler's
    // two lines and as the message's dump.
    void showValue(const uint8_t* bytes, uint32_t valueLength) noexcept;
    // The message's dump and its payload's, as showValue left them.
    TextInPlace messageDumpInPlace(uint32_t valueLength) noexcept;
    TextInPlace payloadDumpInPlace(uint32_t valueLength) noexcept;

    // Makes the parts above for `valueLength` unless they are already.
    void makeLengthParts(uint32_t valueLength) noexcept;
};

// The source of a notification from this device, service and characteristic,
// made now when this thread has not seen it lately. The reference stays valid
// until the thread's next call. Allocates nothing.
NotificationSource& notificationSource(BleAddress address, const rt::guid& serviceUuid,
                                       const rt::guid& characteristicUuid) noexcept;

}  // namespace vnb
