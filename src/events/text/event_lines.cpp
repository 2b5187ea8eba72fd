// onEvent's two level-4 lines, around the dumps of the message and payload.
#include "events/event_message.hpp"
#include "events/text/hex_text.hpp"
#include "events/text/line_text.hpp"
#include "events/text/notification_text.hpp"

namespace vnb {
namespace {

constexpr const char* kOnEventTag = "NATIVE:onEvent";

void logBoth(int32_t eventType, size_t payloadLength, const EventDumps& dumps) {
    // The dump goes in ahead of the other arguments yet fills the last placeholder, because the
    // line is written around it.
    logCompiledBefore(4, kOnEventTag, FMT_COMPILE("Got Event -> eventType: {}, of size {} with {}"), dumps.payload,
                      eventType, payloadLength);
    logCompiledBefore(4, kOnEventTag, FMT_COMPILE("Wrote Event -> eventType: {}, dataLength: {}, data {}"),
                      dumps.message, eventType, payloadLength + kEventHeaderSize);
}

}  // namespace

void logEventLines(int32_t eventType, const EventPayload& payload) {
    // Dumps that came with the payload are used as they stand, and its pieces are not read.
    if (payload.dumps) {
        logBoth(eventType, payload.length, *payload.dumps);
        return;
    }
    // The pieces hold no header, so it is built here and dumped first, putting the whole message
    // in one text.
    uint8_t header[kEventHeaderSize];
    writeEventHeader(header, eventType, static_cast<uint32_t>(payload.length));
    HexText dump;
    dump.append(header, sizeof header);
    for (size_t i = 0; i < payload.pieceCount; ++i) dump.append(payload.pieces[i].bytes, payload.pieces[i].count);
    // Both views share that text: the message from byte 0, the payload from just past the header.
    logBoth(eventType, payload.length, {dump.inPlace(0), dump.inPlace(kEventHeaderSize)});
}

}  // namespace vnb
