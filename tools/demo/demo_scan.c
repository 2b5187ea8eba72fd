/* Step 20: scan for a few seconds and show the devices seen, the way a BLE
 * scanner lists them. On a terminal the table is redrawn in place. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
/* Collects advertisements for four seconds and prints one table row for each device address. Every
   250 ms drain fetches batches of packed records, take_record decodes each one and merges it into
   the static devices array, and print_table shows the result. On a terminal the table is redrawn
   at each tick, otherwise it is printed once at the end. The array is filled and read by one
   thread without a lock, and its rows are only added, never removed. */
#define demo_isatty(fd) _isatty(fd)
static void demo_sleep_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
#include <unistd.h>
#define demo_isatty(fd) isatty(fd)
static void demo_sleep_ms(unsigned ms) {
    struct timespec pause = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}
#endif

#include "demo.h"

#define SCAN_SECONDS 4
#define REFRESH_MS 250
#define MAX_DEVICES 32
#define TEXT_SIZE 160

typedef struct SeenDevice {
    uint64_t address;
    int32_t rssi;
    unsigned advertisements;
    char name[64];
    char services[TEXT_SIZE];
    char manufacturer[TEXT_SIZE];
} SeenDevice;

static SeenDevice devices[MAX_DEVICES];
static int deviceCount = 0;

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint64_t le64(const uint8_t* p) { return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32; }

/* Finds the row of an address or adds a zeroed one. Returns NULL when all 32 rows are taken by
   other addresses; known devices are still updated then. */
static SeenDevice* device_for(uint64_t address) {
    for (int i = 0; i < deviceCount; ++i)
        if (devices[i].address == address) return &devices[i];
    if (deviceCount == MAX_DEVICES) return NULL;
    SeenDevice* d = &devices[deviceCount++];
    memset(d, 0, sizeof *d);
    d->address = address;
    return d;
}

/* Appends to a bounded text; cuts with "..." when it would not fit. */
static void append(char* text, const char* piece) {
    size_t used = strlen(text), add = strlen(piece);
    /* The 1 is for the terminating zero, which both copies bring along: add + 1 bytes here, and
       the fourth byte of "..." below. */
    if (used + add + 1 <= TEXT_SIZE) {
        memcpy(text + used, piece, add + 1);
    } else if (used + 4 <= TEXT_SIZE) {
        memcpy(text + used, "...", 4);
    }
}

/* "180D" for UUIDs on the Bluetooth base, the whole text otherwise. */
static void append_uuid(char* text, const char* uuid) {
    char piece[40];
    /* On the Bluetooth base only digits 5 to 8 differ, so "0000180d-0000-1000-8000-00805f9b34fb"
       is shown as "180D". The comparison is case-sensitive: a base written in capitals is shown in
       full. */
    if (strncmp(uuid, "0000", 4) == 0 && strcmp(uuid + 8, "-0000-1000-8000-00805f9b34fb") == 0) {
        snprintf(piece, sizeof piece, "%s%.4s", text[0] ? " " : "", uuid + 4);
        for (char* p = piece; *p; ++p)
            if (*p >= 'a' && *p <= 'f') *p = (char)(*p - 'a' + 'A');
    } else
        snprintf(piece, sizeof piece, "%s%.36s", text[0] ? " " : "", uuid);
    append(text, piece);
}

/* Manufacturer data (type 0xFF): the company identifier, then the bytes. */
static void describe_manufacturer(char* text, const uint8_t* data, uint32_t length) {
    text[0] = 0;
    /* Too short for a company identifier. The text is already cleared, so the table shows "-". */
    if (length < 2) return;
    char piece[32];
    /* The identifier is little-endian: the bytes 34 12 are printed as 0x1234. */
    const unsigned company = (unsigned)(data[0] | data[1] << 8);
    /* 0xFFFF is the identifier kept for tests and devices in development. */
    snprintf(piece, sizeof piece, company == 0xFFFF ? "0x%04X (test):" : "0x%04X:", company);
    append(text, piece);
    for (uint32_t i = 2; i < length; ++i) {
        snprintf(piece, sizeof piece, " %02X", data[i]);
        append(text, piece);
    }
}

/* Walks one record (see the library's record layout); returns its size, or 0
 * when the bytes end inside it. */
static size_t take_record(const uint8_t* r, size_t left) {
    /* The smallest record is 25 bytes: 16 fixed, a name of at least its terminating zero, and the
       two 4-byte counts for UUIDs and sections. */
    if (left < 25) return 0;
    const uint32_t nameLength = le32(r + 12);
    size_t at = 16;
    if (nameLength == 0 || at + nameLength + 4 > left) return 0;
    SeenDevice* d = device_for(le64(r));
    const char* name = (const char*)r + at;
    at += nameLength;
    const uint32_t uuidCount = le32(r + at);
    at += 4;
    /* Each UUID takes 37 bytes, 36 characters and a zero. The 4 covers the section count read
       after them, so that read needs no check of its own. */
    if (at + (size_t)uuidCount * 37 + 4 > left) return 0;
    /* Without a free row the record is still walked to its end, because the caller needs its size
       to find the next one. */
    if (d) {
        d->rssi = (int32_t)le32(r + 8);
        d->advertisements++;
        /* A record without a name or without UUIDs leaves the earlier ones in place, so the row
           gathers what different advertisements of one device carry. */
        if (name[0]) snprintf(d->name, sizeof d->name, "%s", name);
        if (uuidCount) d->services[0] = 0;
        for (uint32_t i = 0; i < uuidCount; ++i) append_uuid(d->services, (const char*)r + at + 37 * i);
    }
    at += (size_t)uuidCount * 37;
    const uint32_t sectionCount = le32(r + at);
    at += 4;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        if (at + 8 > left) return 0;
        const uint32_t type = le32(r + at), length = le32(r + at + 4);
        at += 8;
        if (at + length > left) return 0;
        /* Other section types are stepped over. If a record has several of type 0xFF, the last one
           is shown. */
        if (d && type == 0xFF) describe_manufacturer(d->manufacturer, r + at, length);
        at += length;
    }
    return at;
}

static unsigned drain(const DemoLibrary* library, uint8_t* buffer, size_t size) {
    unsigned records = 0;
    uint64_t written = 0;
    int32_t count = 0;
    /* Goes on until the library has no further batch, so one call catches up with everything
       queued since the last tick. */
    while (library->getAdvertisementsAsByteBuffer(size, buffer, &written, &count) == 1) {
        size_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            size_t used = take_record(buffer + offset, (size_t)written - offset);
            /* Without a size the start of the next record is unknown, so the rest of this batch is
               dropped and the next batch is fetched. */
            if (used == 0) break;
            offset += used;
            ++records;
        }
    }
    return records;
}

/* Returns the number of lines printed, two plus one for each device, which scan_step needs to move
   the cursor back up. */
static int print_table(double seconds, unsigned total) {
    int lines = 0;
    printf("  scanning %.1f s, %u advertisements, %d devices\n", seconds, total, deviceCount), ++lines;
    printf("  %-17s %5s %6s  %-12s %-36s %s\n", "ADDRESS", "RSSI", "ADVS", "NAME", "SERVICES", "MANUFACTURER DATA"),
        ++lines;
    for (int i = 0; i < deviceCount; ++i, ++lines) {
        const SeenDevice* d = &devices[i];
        const uint64_t a = d->address;
        /* Prints the address from its highest byte down: 0x0000C47F510A3E21 becomes
           C4:7F:51:0A:3E:21. */
        printf("  %02X:%02X:%02X:%02X:%02X:%02X %5d %6u  %-12s %-36s %s\n", (unsigned)(a >> 40 & 0xFF),
               (unsigned)(a >> 32 & 0xFF), (unsigned)(a >> 24 & 0xFF), (unsigned)(a >> 16 & 0xFF),
               (unsigned)(a >> 8 & 0xFF), (unsigned)(a & 0xFF), d->rssi, d->advertisements,
               d->name[0] ? d->name : "(no name)", d->services[0] ? d->services : "-",
               d->manufacturer[0] ? d->manufacturer : "-");
    }
    fflush(stdout);
    return lines;
}

static int scan_step(const DemoLibrary* library) {
    demo_heading("Scanning for advertisements");
    const int32_t radio = library->checkBluetooth();
    printf("  Bluetooth radio: %s (%d)\n", radio == 1 ? "on" : "not on", radio);
    const int32_t started = library->startBLEAdvertisementWatcher("demo", -100, -110, 0);
    /* Only 2 counts as started. Returning 0 lets the later steps run even when there is no scan. */
    if (started != 2) {
        printf("  the scan did not start (%d)\n", started);
        return 0;
    }
    const size_t size = VNB_MAX_ADVERTISEMENT_RECORD * 4;
    uint8_t* buffer = malloc(size);
    if (!buffer) return 1;
    const int live = demo_isatty(1);
    unsigned total = 0;
    int drawn = 0;
    /* 4000 ms in ticks of 250 ms makes 16 rounds, the last one ending at 4.0 s. */
    for (int tick = 1; tick * REFRESH_MS <= SCAN_SECONDS * 1000; ++tick) {
        demo_sleep_ms(REFRESH_MS);
        total += drain(library, buffer, size);
        if (live) {
            if (drawn) printf("\x1b[%dA", drawn); /* back to the table's first line */
            drawn = print_table(tick * REFRESH_MS / 1000.0, total);
        }
    }
    const int32_t stopped = library->stopBLEAdvertisementWatcher();
    /* Drained once more after the stop, to pick up what was queued since the last tick. */
    total += drain(library, buffer, size);
    if (!live) print_table(SCAN_SECONDS, total);
    printf("  scan stopped (%d)\n", stopped);
    free(buffer);
    return 0;
}

DEMO_STEP(20, "scan", scan_step)
