/* Printing for the demo's steps: headings, log lines and event messages. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "demo.h"

/* Turns headings, log lines and packed event messages into readable text on standard output. A
   message is an 8-byte header, type then payload length, both little-endian, followed by the
   payload. print_batches fetches many messages at a time and hands them one by one to
   demo_print_event, which picks the payload layout by type. */
void demo_heading(const char* text) { printf("\n== %s\n", text); }

void VNB_CALL demo_log_sink(uint8_t level, const char* tag, const char* message) {
    static const char* const names[] = {"failure", "notice", "milestone", "progress", "trace"};
    /* Traces carry byte dumps of every event; the demo keeps its output readable. */
    if (level >= 4) return;
    /* Only levels 0 to 3 get here, which keeps the index inside the table. */
    printf("  [%-9s] %s: %s\n", names[level], tag, message);
    fflush(stdout);
}

/* Each byte is widened before its shift, because a plain byte becomes a signed int and 0x80 << 24
   would overflow it. The bytes 21 3E 0A 51 give 0x510A3E21. */
static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint64_t read_u64(const uint8_t* p) { return (uint64_t)read_u32(p) | (uint64_t)read_u32(p + 4) << 32; }

static const char* event_name(int32_t type) {
    switch (type) {
        case 1: return "characteristic changed";
        case 2: return "watcher stopped";
        case 3: return "session status changed";
        case 4: return "PDU size changed";
        case -1: return "exception caught";
        case -2: return "unknown exception caught";
        case -6: return "watcher stopped with error";
        case -7: return "connection lost";
        default: return "unknown event";
    }
}

/* The text field at `offset` of the payload, when the message holds it whole. */
static const char* text_at(const uint8_t* payload, uint32_t payloadLength, uint32_t offset) {
    /* With a zero byte at the payload's end, %s cannot run past it. An empty payload fails the
       first test, so payload[-1] is never read. */
    if (offset >= payloadLength || payload[payloadLength - 1] != 0) return "";
    return (const char*)payload + offset;
}

void demo_print_event(const uint8_t* message, size_t length) {
    if (length < 8) return;
    const int32_t type = (int32_t)read_u32(message);
    const uint32_t payloadLength = read_u32(message + 4);
    const uint8_t* payload = message + 8;
    if (payloadLength + (size_t)8 > length) return;
    printf("  event %d (%s), %u payload bytes", type, event_name(type), payloadLength);
    switch (type) {
        case 1:
            /* The fixed part is 86 bytes: address 8, two UUID texts of 37 each with their
               terminators, and the value length 4. Hence the offsets 8, 45 and 82. */
            if (payloadLength >= 86) {
                const uint32_t valueLength = read_u32(payload + 82);
                printf(": device %016" PRIX64 ", service %.36s, characteristic %.36s, value", read_u64(payload),
                       (const char*)payload + 8, (const char*)payload + 45);
                /* Stops at the shorter of the stated value length and the payload: with 90 payload
                   bytes and a stated length of 10, four bytes are printed. */
                for (uint32_t i = 0; i < valueLength && 86 + i < payloadLength; ++i) printf(" %02X", payload[86 + i]);
            }
            break;
        case 2:
        case -6: printf(": %s", text_at(payload, payloadLength, 8)); break;
        case 3:
        case -7: printf(": %s", text_at(payload, payloadLength, 20)); break;
        case 4: printf(": %s", text_at(payload, payloadLength, 14)); break;
        case -1:
        case -2: printf(": %s", text_at(payload, payloadLength, 0)); break;
        default: break;
    }
    printf("\n");
}

typedef int32_t(VNB_CALL* BatchExport)(size_t, uint8_t*, size_t*, int32_t*);

static int visit_batches(BatchExport batch, DemoEventVisitor visit, void* context) {
    static uint8_t buffer[1 << 16];
    int visited = 0;
    size_t written = 0;
    int32_t count = 0;
    while (batch(sizeof buffer, buffer, &written, &count) == 1) {
        size_t offset = 0;
        for (int32_t i = 0; i < count && offset + 8 <= written; ++i) {
            const size_t messageLength = 8 + (size_t)read_u32(buffer + offset + 4);
            visit(buffer + offset, messageLength, context);
            offset += messageLength;
            ++visited;
        }
    }
    return visited;
}

int demo_for_each_queued_event(const DemoLibrary* library, DemoEventVisitor visit, void* context) {
    return visit_batches(library->getEventsAsByteBuffer, visit, context) +
           visit_batches(library->getErrorEventsAsByteBuffer, visit, context);
}

static void print_event(const uint8_t* message, size_t length, void* context) {
    (void)context;
    demo_print_event(message, length);
}

int demo_print_queued_events(const DemoLibrary* library) {
    return demo_for_each_queued_event(library, print_event, NULL);
}
