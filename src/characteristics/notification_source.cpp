// The calling thread's recent notification sources: a few, looked up by
// comparing their keys, the oldest replaced by a new one.
#include "characteristics/notification_source.hpp"

#include <array>
#include <cstring>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "frame/little_endian.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

// Enough for the characteristics a pool thread serves in turn; a thread that
// serves more makes some sources again, which costs what not keeping them would.
constexpr size_t kSourcesPerThread = 8;

struct ThreadSources {
    std::array<NotificationSource, kSourcesPerThread> sources{};
    size_t made = 0;  // how many were ever made: the next to replace is made % size
};

// Constant-initialised and trivially destroyed: no first-use check and nothing
// to run when a thread ends.
constinit thread_local ThreadSources threadSources;

// A GUID's sixteen bytes compared at once: it has no padding.
static_assert(sizeof(rt::guid) == 16);
bool sameGuid(const rt::guid& a, const rt::guid& b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

bool isSource(const NotificationSource& source, BleAddress address, const rt::guid& serviceUuid,
              const rt::guid& characteristicUuid) noexcept {
    return source.address == address && sameGuid(source.characteristicUuid, characteristicUuid) &&
           sameGuid(source.serviceUuid, serviceUuid);
}

void make(NotificationSource& source, BleAddress address, const rt::guid& serviceUuid,
          const rt::guid& characteristicUuid) noexcept {
    source.address = address;
    source.lengthPartsMade = false;
    source.serviceUuid = serviceUuid;
    source.characteristicUuid = characteristicUuid;
    storeLittleEndian(source.head, uint64_t{address});
    auto* serviceText = reinterpret_cast<char*>(source.head + NotificationSource::kServiceTextOffset);
    auto* characteristicText = reinterpret_cast<char*>(source.head + NotificationSource::kCharacteristicTextOffset);
    // Fields of exactly the size the texts need: nothing here throws.
    writeUuidText(serviceText, kUuidTextFieldSize, serviceUuid);
    writeUuidText(characteristicText, kUuidTextFieldSize, characteristicUuid);
    char dump[3 * NotificationSource::kHeadSize + 1];  // the spare character of writeHexChunk
    writeHexChunk(dump, source.head, NotificationSource::kHeadSize);
    std::memcpy(source.messageDump + NotificationSource::kDumpFrontRoom + 3 * kEventHeaderSize, dump,
                3 * NotificationSource::kHeadSize);
    // The payload's dump, which the "Wrote data" line ends with, begins with
    // the head's, without a colon in front.
    std::memcpy(source.wroteData.tail(), dump + 1, 3 * NotificationSource::kHeadSize - 1);
    fmt::format_to(source.names.chars, FMT_COMPILE("characteristic {} of service {} for device {:016X}"),
                   std::string_view(characteristicText, kUuidTextFieldSize - 1),
                   std::string_view(serviceText, kUuidTextFieldSize - 1), address);
}

}  // namespace

void NotificationSource::makeLengthParts(uint32_t valueLength) noexcept {
    if (lengthPartsMade && madeValueLength == valueLength) return;
    const uint32_t payloadLength = static_cast<uint32_t>(kPayloadPrefixSize + valueLength);
    uint8_t fields[kEventHeaderSize + kValueLengthFieldSize];
    writeEventHeader(fields, CharacteristicChanged, payloadLength);
    storeLittleEndian(fields + kEventHeaderSize, valueLength);
    char dump[3 * sizeof fields + 1];  // the spare character of writeHexChunk
    writeHexChunk(dump, fields, sizeof fields);
    const char* const valueLengthDump = dump + 3 * kEventHeaderSize;
    constexpr size_t kValueLengthDumpLength = 3 * kValueLengthFieldSize;
    std::memcpy(messageDump + kDumpFrontRoom, dump, 3 * kEventHeaderSize);
    std::memcpy(messageDump + kDumpFrontRoom + 3 * (kMessagePrefixSize - kValueLengthFieldSize), valueLengthDump,
                kValueLengthDumpLength);
    std::memcpy(wroteData.tail() + kPayloadPrefixDumpLength - kValueLengthDumpLength, valueLengthDump,
                kValueLengthDumpLength);
    makeLineHead(received, FMT_COMPILE("Received data from {}, length {}, data {}"), names, valueLength);
    makeLineHead(wroteData, FMT_COMPILE("Wrote data from {}, length {}, data {}"), names, payloadLength);
    madeValueLength = valueLength;
    lengthPartsMade = true;
}

void NotificationSource::showValue(const uint8_t* bytes, uint32_t valueLength) noexcept {
    const size_t dumpLength = 3 * size_t{valueLength};
    char* const value = messageDump + kDumpFrontRoom + 3 * kMessagePrefixSize;  // ":AB" per byte
    writeHexChunk(value, bytes, valueLength);
    value[dumpLength] = '\0';
    // In pieces of a size known when the library is built, the last one
    // perhaps past the dump's end but within the room; each line then ends
    // where the value's dump does.
    constexpr size_t kPiece = 48;  // the dump of sixteen bytes
    static_assert(3 * kKeptValueBytes % kPiece == 0, "the pieces fill the room");
    for (size_t at = 0; at < dumpLength; at += kPiece) {
        std::memcpy(received.tail() + at, value + 1 + at, kPiece);
        std::memcpy(wroteData.tail() + kPayloadPrefixDumpLength + at, value + at, kPiece);
    }
    received.tail()[dumpLength - 1] = '\0';
    wroteData.tail()[kPayloadPrefixDumpLength + dumpLength] = '\0';
}

TextInPlace NotificationSource::messageDumpInPlace(uint32_t valueLength) noexcept {
    // Nothing in front of the whole dump is shown again: none of it is kept.
    constexpr size_t kRoom = kDumpFrontRoom + 1;  // and the colon in front of the first byte
    return {messageDump + kRoom, 3 * (kMessagePrefixSize + valueLength) - 1, kRoom, 0};
}

TextInPlace NotificationSource::payloadDumpInPlace(uint32_t valueLength) noexcept {
    constexpr size_t kHeaderDumpLength = 3 * kEventHeaderSize;
    constexpr size_t kRoom = kDumpFrontRoom + 1 + kHeaderDumpLength;
    return {messageDump + kRoom, 3 * (kPayloadPrefixSize + valueLength) - 1, kRoom, kHeaderDumpLength};
}

NotificationSource& notificationSource(BleAddress address, const rt::guid& serviceUuid,
                                       const rt::guid& characteristicUuid) noexcept {
    auto& thread = threadSources;
    const size_t kept = thread.made < kSourcesPerThread ? thread.made : kSourcesPerThread;
    for (size_t i = 0; i < kept; ++i)
        if (isSource(thread.sources[i], address, serviceUuid, characteristicUuid)) return thread.sources[i];
    auto& source = thread.sources[thread.made++ % kSourcesPerThread];
    make(source, address, serviceUuid, characteristicUuid);
    return source;
}

}  // namespace vnb
