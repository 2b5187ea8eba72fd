/* The demo host on BlueZ: loads the library by name (the runtime it runs on
 * is chosen by VOSTREL_RUNTIME, here bluez), checks the adapter (the lowest hciN), scans
 * and lists what advertised, and, given an address, connects, lists the
 * well-known services it finds, reads, watches and writes where the device
 * offers it, and disconnects.
 *
 * Usage: vnb_bluez_demo [--library PATH] [--address AA:BB:CC:DD:EE:FF] [--scan-seconds N] */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "demo.h"

/* Further devices are left out of the table once it is full, but their records are still stepped
   over. */
#define MAX_DEVICES 64
/* Includes the terminator: a longer name is cut to 63 bytes. */
#define NAME_SIZE 64

/* Starts zeroed in main; haveAddress is what tells a given address from none. */
typedef struct Options {
    const char* library;
    uint64_t address;
    int haveAddress;
    int scanSeconds;
} Options;

/* One row for each address, with the strength from its latest record and the number of records
   seen. */
typedef struct Seen {
    uint64_t address;
    int32_t rssi;
    int count;
    char name[NAME_SIZE];
} Seen;

typedef struct Known {
    const char* service;
    const char* name;
} Known;

/* Only the services in this table are asked for after connecting, so a device's other services do
   not show in the listing. */
static const Known services[] = {
    {"00001800-0000-1000-8000-00805f9b34fb", "Generic Access"},
    {"00001801-0000-1000-8000-00805f9b34fb", "Generic Attribute"},
    {"0000180a-0000-1000-8000-00805f9b34fb", "Device Information"},
    {"0000180d-0000-1000-8000-00805f9b34fb", "Heart Rate"},
    {"0000180f-0000-1000-8000-00805f9b34fb", "Battery"},
    {"0000181a-0000-1000-8000-00805f9b34fb", "Environmental Sensing"},
    {"7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01", "Echo (the BlueZ model's)"},
};
#define HEART_RATE "0000180d-0000-1000-8000-00805f9b34fb"
#define HEART_RATE_MEASUREMENT "00002a37-0000-1000-8000-00805f9b34fb"
#define BATTERY "0000180f-0000-1000-8000-00805f9b34fb"
#define BATTERY_LEVEL "00002a19-0000-1000-8000-00805f9b34fb"
#define ECHO "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01"
#define ECHO_IN "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01"

/* Milestones and failures only; the library's progress lines stay quiet. */
static void VNB_CALL milestone_sink(uint8_t level, const char* tag, const char* message) {
    if (level <= 1) demo_log_sink(level, tag, message);
}

static void pause_ms(long ms) {
    /* The nanosecond part must stay below one second, hence the split: 200 ms becomes 0 s and
       200000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static int parse_address(const char* text, uint64_t* address) {
    unsigned b[6];
    /* Fewer than six octets is a failure, and the caller's address is then left as it was. */
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) return -1;
    *address = 0;
    /* The first octet ends up highest: AA:BB:CC:DD:EE:FF becomes 0xAABBCCDDEEFF, which the listing
       prints in the same order. */
    for (int i = 0; i < 6; ++i) *address = *address << 8 | b[i];
    return 0;
}

static uint32_t u32_at(const uint8_t* p) {
    /* Little-endian, read byte by byte so that the pointer needs no alignment. The casts come
       before the shifts because a byte of 0x80 or more shifted by 24 would overflow a signed int. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Adds one record of a batch to the table; returns its size. */
static size_t take_record(const uint8_t* r, Seen* seen, int* seenCount) {
    uint64_t address = (uint64_t)u32_at(r) | (uint64_t)u32_at(r + 4) << 32;
    /* Sent as unsigned bits and turned back into a signed strength: 0xFFFFFFC4 is -60. */
    int32_t rssi = (int32_t)u32_at(r + 8);
    uint32_t nameLength = u32_at(r + 12);
    const char* name = (const char*)(r + 16);
    /* Walks the variable parts in order: the name, a count of 37-byte entries, then a count of
       sections. With a name length of 5, one entry and no sections, the offset goes from 21 to 62
       to 66, the size returned. */
    size_t at = 16 + nameLength;
    at += 4 + 37 * (size_t)u32_at(r + at);
    uint32_t sections = u32_at(r + at);
    at += 4;
    /* Each section has 8 bytes ahead of its data, the last four of them the data's length. */
    for (uint32_t i = 0; i < sections; ++i) at += 8 + u32_at(r + at + 4);

    Seen* s = NULL;
    for (int i = 0; i < *seenCount; ++i)
        if (seen[i].address == address) s = &seen[i];
    /* A new address takes the next free row; with the table full, s stays null and the record only
       counts towards the offset. */
    if (!s && *seenCount < MAX_DEVICES) {
        s = &seen[(*seenCount)++];
        memset(s, 0, sizeof *s);
        s->address = address;
    }
    if (s) {
        s->rssi = rssi;
        s->count++;
        if (name[0]) snprintf(s->name, sizeof s->name, "%s", name);
    }
    return at;
}

static void scan(const DemoLibrary* lib, int seconds) {
    demo_heading("Scan");
    int32_t started = lib->startBLEAdvertisementWatcher("", -127, -128, 0);
    /* Any answer but 2 ends the scan here, before there is a watcher to stop. */
    if (started != 2) {
        printf("  the watcher did not start (%" PRId32 ")\n", started);
        return;
    }
    /* Static to keep 64 KiB off the stack. */
    static uint8_t buffer[1 << 16];
    Seen seen[MAX_DEVICES];
    int seenCount = 0;
    /* Five rounds of 200 ms to a second, so 5 seconds is 25 rounds; the time spent in the library
       comes on top. Zero seconds reads nothing. */
    for (int tick = 0; tick < seconds * 5; ++tick) {
        uint64_t written = 0;
        int32_t count = 0;
        /* Takes batches until the library answers something other than 1, so that a busy round
           does not leave its backlog to the next one. */
        while (lib->getAdvertisementsAsByteBuffer(sizeof buffer, buffer, &written, &count) == 1) {
            size_t at = 0;
            /* Records lie back to back with no index, so the size of each is the only way to find
               the next. */
            for (int32_t i = 0; i < count; ++i) at += take_record(buffer + at, seen, &seenCount);
        }
        pause_ms(200);
    }
    lib->stopBLEAdvertisementWatcher();
    printf("  %d device(s) advertised in %d s:\n", seenCount, seconds);
    for (int i = 0; i < seenCount; ++i)
        printf("    %012" PRIX64 "  %4" PRId32 " dBm  %3d adverts  %s\n", seen[i].address, seen[i].rssi, seen[i].count,
               seen[i].name[0] ? seen[i].name : "(no name)");
    /* Leaves a moment after the stop before the event queue is printed. */
    pause_ms(200);
    demo_print_queued_events(lib);
}

static void watch_heart_rate(const DemoLibrary* lib, uint64_t address) {
    /* Asks first and returns silently when the answer is not 1, so a device without this
       characteristic gets no heading. */
    if (lib->checkCharacteristic(address, HEART_RATE, HEART_RATE_MEASUREMENT, 16) != 1) return;
    demo_heading("Heart rate notifications for 3 s");
    printf("  watchCharacteristicChanges: %" PRId32 "\n",
           lib->watchCharacteristicChanges(address, HEART_RATE, HEART_RATE_MEASUREMENT));
    int printed = 0;
    /* 15 rounds of 200 ms make the 3 s of the heading; events are printed as they come. */
    for (int tick = 0; tick < 15; ++tick) {
        printed += demo_print_queued_events(lib);
        pause_ms(200);
    }
    printf("  %d event(s)\n", printed);
}

static void exchange(const DemoLibrary* lib, uint64_t address) {
    if (lib->checkCharacteristic(address, BATTERY, BATTERY_LEVEL, 2) == 1) {
        uint8_t level = 0;
        size_t received = 0;
        /* One byte of room, all a battery level needs. If the read does not answer 1, the value is
           printed with a question mark in front. */
        int32_t read = lib->readCharacteristic(address, BATTERY, BATTERY_LEVEL, 1, &level, &received);
        printf("  battery level: %s%u%% (read %" PRId32 ")\n", read == 1 ? "" : "? ", level, read);
    }
    if (lib->checkCharacteristic(address, ECHO, ECHO_IN, 8) == 1) {
        /* Longer than one write can carry at the smallest PDU size, 23: less 3 that leaves 20
           bytes, so 60 bytes take three chunks. */
        uint8_t block[60];
        for (size_t i = 0; i < sizeof block; ++i) block[i] = (uint8_t)i;
        printf("  wrote %zu bytes in chunks of the PDU size less 3: %" PRId32 "\n", sizeof block,
               lib->writeCharacteristic(address, ECHO, ECHO_IN, block, sizeof block));
    }
}

/* The result tells only whether the connection came about; later reads, watches and writes print
   their outcome without changing it. */
static int road(const DemoLibrary* lib, uint64_t address) {
    demo_heading("Connect");
    int32_t connected = lib->connectToDevice(address, 0);
    printf("  connectToDevice(%012" PRIX64 "): %" PRId32 "%s\n", address, connected,
           connected == 3    ? " (connected)"
           : connected == -4 ? " (BlueZ knows no such device)"
                             : "");
    /* Nothing was connected, so there is nothing to disconnect either. */
    if (connected != 3) return 1;
    printf("  maximum PDU size: %" PRId32 "\n", lib->getMaxPduSize(address));
    for (size_t i = 0; i < sizeof services / sizeof services[0]; ++i)
        if (lib->checkService(address, services[i].service) == 1)
            printf("  service %s  %s\n", services[i].service, services[i].name);
    lib->activateGATTSessionCallback(address);
    exchange(lib, address);
    watch_heart_rate(lib, address);
    demo_heading("Disconnect");
    printf("  sendDisconnect: %" PRId32 "\n", lib->sendDisconnect(address));
    return 0;
}

static int parse(int argc, char** argv, Options* o) {
    /* Read before the arguments, so --library overrides the environment. */
    o->library = getenv("VNB_LIBRARY");
    o->scanSeconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            o->library = argv[++i];
        } else if (strcmp(argv[i], "--address") == 0 && i + 1 < argc && parse_address(argv[i + 1], &o->address) == 0) {
            /* The address was already stored by the condition above; text that does not parse
               falls through to the usage message instead. */
            o->haveAddress = 1;
            ++i;
        } else if (strcmp(argv[i], "--scan-seconds") == 0 && i + 1 < argc) {
            /* Text that is not a number gives 0, which means a scan without rounds. */
            o->scanSeconds = atoi(argv[++i]);
        } else {
            fprintf(stderr, "usage: %s [--library PATH] [--address AA:BB:CC:DD:EE:FF] [--scan-seconds N]\n", argv[0]);
            return -1;
        }
    }
    /* An empty name counts as none, whether it came from the environment or the command line. */
    if (!o->library || !*o->library) o->library = VNB_DEMO_DEFAULT_LIBRARY;
    return 0;
}

int main(int argc, char** argv) {
    /* Line buffering shows each line at once even when the output goes to a pipe or a file. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    Options options;
    /* parse sets haveAddress only when an address is given, so it relies on this zero. */
    memset(&options, 0, sizeof options);
    /* Exit code 2 is for wrong usage; 1 is for a library, adapter or connection that failed. */
    if (parse(argc, argv, &options) != 0) return 2;
    const char* runtime = getenv("VOSTREL_RUNTIME");
    printf("Demo host of the Bluetooth LE library on BlueZ\n  library: %s\n  runtime: %s\n", options.library,
           runtime && *runtime ? runtime : "bluez (the default)");
    DemoLibrary lib;
    memset(&lib, 0, sizeof lib);
    if (demo_load_library(options.library, &lib) != 0) return 1;
    /* Set before the first real call, so that failures in the adapter check are already shown. */
    lib.setLogCallback(milestone_sink);

    demo_heading("Radio");
    int32_t radio = lib.checkBluetooth();
    printf("  checkBluetooth: %" PRId32 "%s\n", radio,
           radio == 1    ? " (on)"
           : radio == -1 ? " (no adapter: is bluetoothd running?)"
           : radio == -2 ? " (off)"
                         : "");
    int result = radio == 1 ? 0 : 1;
    if (result == 0) {
        /* Comes before the connection, which gives BlueZ the chance to discover the device first. */
        scan(&lib, options.scanSeconds);
        if (options.haveAddress)
            result = road(&lib, options.address);
        else
            printf("\n  give --address AA:BB:CC:DD:EE:FF to connect to one of them\n");
    }
    demo_heading("Shutting down");
    /* Reached whether or not the radio was on, and before the unload, after which the function
       pointers in lib can no longer be called. */
    lib.closeNative();
    demo_unload_library(&lib);
    return result;
}
