/* The C host's road in the virtual machine, against the real bluetoothd with
 * two emulated controllers: the library on the first adapter, the peer
 * (tests/vm/peripheral.py) on the second. It loads the library by name and
 * binds the 24 exports as a host does and checks every step. A failed check
 * ends its step with a line saying which step failed, what came and what was
 * wanted; the road goes on with the next step, and the program ends with the
 * list of failed steps and exit status 1. The stack is switched through tests/vm/stack
 * ($VNB_VM_STACK): the peer's power, bluetoothd's stop and start.
 *
 * Usage: vnb_vm_road --library PATH --peer AA:BB:CC:DD:EE:FF */
#include <inttypes.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "demo.h"
#include "demo_uuids.h"

#define ECHO_OUT "7a1e0002-3c5d-4b8e-9f10-2b6c8d4e5f01"
#define ECHO_RECEIVED "7a1e0003-3c5d-4b8e-9f10-2b6c8d4e5f01"
/* How much of each write the echo sends back. */
#define ECHO_BACK 20
#define REFUSALS "7a1e0100-3c5d-4b8e-9f10-2b6c8d4e5f01"
#define REFUSED_READ "7a1e0101-3c5d-4b8e-9f10-2b6c8d4e5f01"
#define REFUSED_WRITE "7a1e0102-3c5d-4b8e-9f10-2b6c8d4e5f01"
#define ABSENT_SERVICE "0000feed-0000-1000-8000-00805f9b34fb"
#define PEER_NAME "vnb-peer"
/* The peer's heart-rate values per subscription, and its battery level. */
#define NOTIFY_COUNT 40
#define BATTERY_PERCENT 87
/* Characteristic properties, as the library reports them. */
#define PROPERTY_READ 2
#define PROPERTY_WRITE 8
#define PROPERTY_NOTIFY 16
/* Event types. */
#define EVENT_CHANGED 1
#define EVENT_WATCHER_STOPPED 2
#define EVENT_CONNECTION_LOST (-7)

#define MAX_VALUES 512
#define MAX_VALUE 64

typedef struct Value {
    char characteristic[37];
    uint8_t bytes[MAX_VALUE];
    uint32_t length;
} Value;

/* What the event queues brought since the last reset. */
typedef struct Events {
    Value values[MAX_VALUES];
    int valueCount;
    int lost;
    int watcherStopped;
} Events;

static const DemoLibrary* lib;
static uint64_t peer;
static const char* step = "start";
static Events events;
static struct timespec started;
static jmp_buf stepEnd;
static const char* failedSteps[16];
static int failedCount;

static double seconds_since_start(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - started.tv_sec) + (double)(now.tv_nsec - started.tv_nsec) / 1e9;
}

static void begin(const char* name) {
    step = name;
    printf("\n== [%6.2f s] %s\n", seconds_since_start(), name);
}

__attribute__((format(printf, 1, 2), noreturn)) static void fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fprintf(stderr, "vm road: [%6.2f s] FAILED at step '%s': ", seconds_since_start(), step);
    vfprintf(stderr, format, arguments);
    fprintf(stderr, "\n");
    va_end(arguments);
    fflush(stdout);
    if (failedCount < 16) failedSteps[failedCount++] = step;
    longjmp(stepEnd, 1);
}

static void expect(const char* call, int32_t got, int32_t wanted) {
    printf("  %s: %" PRId32 "\n", call, got);
    if (got != wanted) fail("%s answered %" PRId32 ", wanted %" PRId32, call, got, wanted);
}

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static uint32_t u32_at(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint64_t u64_at(const uint8_t* p) { return (uint64_t)u32_at(p) | (uint64_t)u32_at(p + 4) << 32; }

static void take_event(const uint8_t* message, size_t length) {
    const int32_t type = (int32_t)u32_at(message);
    const uint8_t* payload = message + 8;
    demo_print_event(message, length);
    if (type == EVENT_CHANGED && length >= 8 + 86 && events.valueCount < MAX_VALUES) {
        Value* v = &events.values[events.valueCount++];
        memcpy(v->characteristic, payload + 45, 36);
        v->characteristic[36] = 0;
        v->length = u32_at(payload + 82);
        if (v->length > MAX_VALUE) fail("a notification of %" PRIu32 " bytes, more than the peer sends", v->length);
        memcpy(v->bytes, payload + 86, v->length);
    } else if (type == EVENT_CONNECTION_LOST && length >= 16 && u64_at(payload) == peer) {
        ++events.lost;
    } else if (type == EVENT_WATCHER_STOPPED) {
        ++events.watcherStopped;
    }
}

static void visit_event(const uint8_t* message, size_t length, void* context) {
    (void)context;
    take_event(message, length);
}

static void drain(void) { demo_for_each_queued_event(lib, visit_event, NULL); }

static void reset_events(void) {
    drain();
    memset(&events, 0, sizeof events);
}

/* Drains the queues until `done` holds or `ms` have passed; whether it held. */
static int wait_until(int (*done)(void), long ms) {
    for (long waited = 0;; waited += 20) {
        drain();
        if (done()) return 1;
        if (waited >= ms) return 0;
        pause_ms(20);
    }
}

static int radio_on(void) { return lib->checkBluetooth() == 1; }
static int radio_off(void) { return lib->checkBluetooth() == -2; }
static int radio_gone(void) { return lib->checkBluetooth() == -1; }
static int link_lost(void) { return events.lost > 0; }
static int watcher_stopped(void) { return events.watcherStopped > 0; }

static void stack(const char* command) {
    const char* script = getenv("VNB_VM_STACK");
    if (!script || !*script) fail("VNB_VM_STACK does not name tests/vm/stack");
    char line[512];
    snprintf(line, sizeof line, "%s %s", script, command);
    printf("  stack %s\n", command);
    fflush(stdout);
    if (system(line) != 0) fail("'stack %s' failed", command);
}

/* Whether bluetoothd holds a link to the peer from the first adapter. */
static int host_linked(void) {
    char line[512];
    snprintf(line, sizeof line, "%s host-linked %02X:%02X:%02X:%02X:%02X:%02X", getenv("VNB_VM_STACK"),
             (unsigned)(peer >> 40 & 0xFF), (unsigned)(peer >> 32 & 0xFF), (unsigned)(peer >> 24 & 0xFF),
             (unsigned)(peer >> 16 & 0xFF), (unsigned)(peer >> 8 & 0xFF), (unsigned)(peer & 0xFF));
    return system(line) == 0;
}
static int host_unlinked(void) { return !host_linked(); }

/* -- the steps ----------------------------------------------------------- */

static void radio(void) {
    begin("radio state and switching");
    expect("checkBluetooth", lib->checkBluetooth(), 1);
    expect("stopBluetooth", lib->stopBluetooth(), 1);
    if (!wait_until(radio_off, 3000))
        fail("checkBluetooth answered %" PRId32 " after the stop, wanted -2", lib->checkBluetooth());
    printf("  checkBluetooth after the stop: -2\n");
    expect("startBluetooth", lib->startBluetooth(), 1);
    if (!wait_until(radio_on, 3000))
        fail("checkBluetooth answered %" PRId32 " after the start, wanted 1", lib->checkBluetooth());
    printf("  checkBluetooth after the start: 1\n");
}

/* Whether one advertisement record names the peer with its service. */
static size_t record_size(const uint8_t* r) {
    size_t at = 16 + u32_at(r + 12);
    at += 4 + 37 * (size_t)u32_at(r + at);
    const uint32_t sections = u32_at(r + at);
    at += 4;
    for (uint32_t i = 0; i < sections; ++i) at += 8 + u32_at(r + at + 4);
    return at;
}

static int record_is_peer(const uint8_t* r) {
    if (u64_at(r) != peer) return 0;
    const uint32_t nameLength = u32_at(r + 12);
    const char* name = (const char*)(r + 16);
    const uint8_t* uuids = r + 16 + nameLength;
    const uint32_t uuidCount = u32_at(uuids);
    int hasHeartRate = 0;
    for (uint32_t i = 0; i < uuidCount; ++i)
        if (strncmp((const char*)uuids + 4 + 37 * i, HEART_RATE, 36) == 0) hasHeartRate = 1;
    printf("  record: %012" PRIX64 ", RSSI %" PRId32 ", name '%s', %" PRIu32 " UUID(s)%s\n", u64_at(r),
           (int32_t)u32_at(r + 8), name, uuidCount, hasHeartRate ? ", heart rate among them" : "");
    return strcmp(name, PEER_NAME) == 0 && hasHeartRate;
}

static void scan(void) {
    begin("a filtered scan");
    reset_events();
    expect("startBLEAdvertisementWatcher", lib->startBLEAdvertisementWatcher("vm road", -90, -100, 0), 2);
    static uint8_t buffer[VNB_MAX_ADVERTISEMENT_RECORD * 4];
    int seen = 0;
    for (int waited = 0; !seen && waited < 15000; waited += 50) {
        uint64_t written = 0;
        int32_t count = 0;
        while (!seen && lib->getAdvertisementsAsByteBuffer(sizeof buffer, buffer, &written, &count) == 1) {
            size_t at = 0;
            for (int32_t i = 0; i < count && !seen; ++i) {
                seen = record_is_peer(buffer + at);
                at += record_size(buffer + at);
            }
        }
        if (!seen) pause_ms(50);
    }
    if (!seen) fail("no advertisement of %s with the heart-rate service in 15 s", PEER_NAME);
    expect("stopBLEAdvertisementWatcher", lib->stopBLEAdvertisementWatcher(), 3);
    if (!wait_until(watcher_stopped, 3000)) fail("no WatcherStopped event within 3 s of the stop");
}

static void run_step(void (*function)(void)) {
    if (setjmp(stepEnd) == 0) function();
}

/* Connecting before the peer advertises again after a link went down makes
 * the emulator fail at once, and bluetoothd then holds every connect for
 * tens of seconds: each connect waits for the peer's advertising first. */
static void connect_and_discover(void) {
    stack("peer-advertising");
    expect("connectToDevice", lib->connectToDevice(peer, 0), 3);
    expect("discoverServices", lib->discoverServices(peer, 1), 1);
    /* A lost link is reported for a session the host watches. */
    expect("activateGATTSessionCallback", lib->activateGATTSessionCallback(peer), 1);
}

static void discovery(void) {
    begin("connect by address, discovery");
    connect_and_discover();
    static const char* const present[] = {HEART_RATE, BATTERY, ECHO, REFUSALS};
    for (size_t i = 0; i < sizeof present / sizeof present[0]; ++i)
        expect(present[i], lib->checkService(peer, present[i]), 1);
    expect("checkService(absent)", lib->checkService(peer, ABSENT_SERVICE), -1);
    expect("checkCharacteristic(heart rate, notify)",
           lib->checkCharacteristic(peer, HEART_RATE, HEART_RATE_MEASUREMENT, PROPERTY_NOTIFY), 1);
    expect("checkCharacteristic(battery, read)", lib->checkCharacteristic(peer, BATTERY, BATTERY_LEVEL, PROPERTY_READ),
           1);
    expect("checkCharacteristic(echo in, write)", lib->checkCharacteristic(peer, ECHO, ECHO_IN, PROPERTY_WRITE), 1);
    expect("checkCharacteristic(battery as notify)",
           lib->checkCharacteristic(peer, BATTERY, BATTERY_LEVEL, PROPERTY_NOTIFY), -2);
}

static int32_t pduSize = 23;

static void pdu_size(void) {
    begin("PDU size");
    const int32_t size = lib->getMaxPduSize(peer);
    printf("  getMaxPduSize: %" PRId32 "\n", size);
    /* bluetoothd is set to an ATT MTU of 48 (tests/vm/main.conf). */
    if (size < 24 || size > 48) fail("getMaxPduSize answered %" PRId32 ", wanted 24..48 (the MTU exchanged)", size);
    pduSize = size;
}

static void read_battery(void) {
    uint8_t level[8] = {0};
    size_t received = 0;
    expect("readCharacteristic(battery)",
           lib->readCharacteristic(peer, BATTERY, BATTERY_LEVEL, sizeof level, level, &received), 1);
    if (received != 1 || level[0] != BATTERY_PERCENT)
        fail("the battery level came as %zu byte(s), first %u; wanted 1 byte, %d", received, level[0], BATTERY_PERCENT);
    printf("  battery level: %u%%\n", level[0]);
}

static void reads_and_refusals(void) {
    begin("read, and the peer's refusals");
    read_battery();
    uint8_t buffer[8];
    size_t received = 0;
    /* The peer answers the read with "read not permitted" and the write with
     * "insufficient authorization": both are the device's protocol errors. */
    expect("readCharacteristic(refused)",
           lib->readCharacteristic(peer, REFUSALS, REFUSED_READ, sizeof buffer, buffer, &received), -2);
    const uint8_t one = 1;
    expect("writeCharacteristic(refused)", lib->writeCharacteristic(peer, REFUSALS, REFUSED_WRITE, &one, 1), -2);
}

static int count_of(const char* characteristic) {
    int n = 0;
    for (int i = 0; i < events.valueCount; ++i) n += strcmp(events.values[i].characteristic, characteristic) == 0;
    return n;
}

static int echo_expected;
static int echo_complete(void) { return count_of(ECHO_OUT) >= echo_expected; }

static void multi_chunk_write(void) {
    begin("a multi-chunk write, the bytes checked at the peer");
    reset_events();
    expect("watchCharacteristicChanges(echo out)", lib->watchCharacteristicChanges(peer, ECHO, ECHO_OUT), 1);
    const size_t chunk = (size_t)pduSize - 3;
    uint8_t data[512];
    const size_t length = 3 * chunk + 7;
    for (size_t i = 0; i < length; ++i) data[i] = (uint8_t)(i * 7 + 3);
    expect("writeCharacteristic(echo in)", lib->writeCharacteristic(peer, ECHO, ECHO_IN, data, length), 1);

    /* Each chunk comes back in the order written, its first bytes. */
    echo_expected = 4;
    wait_until(echo_complete, 5000);
    if (count_of(ECHO_OUT) != 4) fail("the peer echoed %d writes, wanted 4 chunks", count_of(ECHO_OUT));
    int echoed = 0;
    for (int i = 0; i < events.valueCount; ++i) {
        const Value* v = &events.values[i];
        if (strcmp(v->characteristic, ECHO_OUT) != 0) continue;
        const size_t at = (size_t)echoed * chunk;
        const size_t back = length - at < ECHO_BACK ? length - at : ECHO_BACK;
        if (v->length != back || memcmp(v->bytes, data + at, back) != 0)
            fail("echo %d is not the first %zu bytes of chunk %d", echoed + 1, back, echoed + 1);
        ++echoed;
    }

    uint8_t received[512];
    size_t receivedLength = 0;
    expect("readCharacteristic(echo received)",
           lib->readCharacteristic(peer, ECHO, ECHO_RECEIVED, sizeof received, received, &receivedLength), 1);
    printf("  %zu bytes written in chunks of %zu; the peer received %zu\n", length, chunk, receivedLength);
    if (receivedLength != length || memcmp(received, data, length) != 0)
        fail("the peer received %zu bytes, not the %zu written, or others", receivedLength, length);
}

static int all_beats(void) { return count_of(HEART_RATE_MEASUREMENT) >= NOTIFY_COUNT; }

static void notifications(void) {
    begin("notifications, once each and in order");
    reset_events();
    expect("watchCharacteristicChanges(heart rate)",
           lib->watchCharacteristicChanges(peer, HEART_RATE, HEART_RATE_MEASUREMENT), 1);
    wait_until(all_beats, 10000);
    pause_ms(300); /* anything repeated after the last value shows now */
    drain();
    int next = 1;
    for (int i = 0; i < events.valueCount; ++i) {
        const Value* v = &events.values[i];
        if (strcmp(v->characteristic, HEART_RATE_MEASUREMENT) != 0) continue;
        const int beat = v->length == 3 ? v->bytes[1] | v->bytes[2] << 8 : -1;
        if (beat != next) fail("notification %d carried value %d, wanted %d (each once, in order)", next, beat, next);
        ++next;
    }
    if (next - 1 != NOTIFY_COUNT) fail("%d heart-rate notifications, wanted %d", next - 1, NOTIFY_COUNT);
    printf("  %d heart-rate notifications, 1 .. %d in order\n", NOTIFY_COUNT, NOTIFY_COUNT);
}

static void link_loss_and_reconnect(void) {
    begin("link loss: the peer's controller powered off");
    reset_events();
    stack("peer-power off");
    if (!wait_until(link_lost, 10000)) fail("no ConnectionLost event within 10 s of the peer's power-off");
    expect("getMaxPduSize after the loss", lib->getMaxPduSize(peer), -1);
    stack("peer-power on");

    begin("reconnect");
    connect_and_discover();
    read_battery();
}

static void disconnect(void) {
    begin("disconnect");
    expect("sendDisconnect", lib->sendDisconnect(peer), 1);
    if (!wait_until(host_unlinked, 3000)) fail("bluetoothd still holds the link after sendDisconnect");
    expect("getMaxPduSize after the disconnect", lib->getMaxPduSize(peer), -1);
    expect("sendDisconnect again", lib->sendDisconnect(peer), -1);
}

/* bluetoothd back from a crash registers the peer's advertising and GATT
 * application again, and may leave the first LE connection to it unanswered
 * while it settles (connectToDevice then finds no session, -6): as a host
 * would, the road tries again two seconds later after such an answer, nine
 * times at most. */
static void reconnect_after_restart(void) {
    for (int attempt = 1;; ++attempt) {
        stack("peer-advertising");
        const int32_t connected = lib->connectToDevice(peer, 0);
        if (connected == 3) break;
        if (connected != -6 || attempt == 10)
            fail("connectToDevice after bluetoothd's restart answered %" PRId32 ", wanted 3", connected);
        printf("  connectToDevice answered -6 right after the restart; again in 2 s\n");
        pause_ms(2000);
    }
    expect("discoverServices", lib->discoverServices(peer, 1), 1);
    expect("activateGATTSessionCallback", lib->activateGATTSessionCallback(peer), 1);
}

/* bluetoothd crashes (no goodbye on the bus) and is started again. */
static void bluetoothd_restart(void) {
    begin("bluetoothd crashing and restarting mid-session");
    connect_and_discover();
    reset_events();
    stack("bluetoothd-kill");
    if (!wait_until(link_lost, 5000)) fail("no ConnectionLost event within 5 s of bluetoothd's exit");
    if (!wait_until(radio_gone, 3000))
        fail("checkBluetooth answered %" PRId32 " with bluetoothd gone, wanted -1", lib->checkBluetooth());
    expect("connectToDevice without bluetoothd", lib->connectToDevice(peer, 0), -1);
    stack("bluetoothd-start");
    if (!wait_until(radio_on, 10000))
        fail("checkBluetooth answered %" PRId32 " 10 s after bluetoothd came back, wanted 1", lib->checkBluetooth());
    /* The kernel keeps the crashed bluetoothd's link for a while, and the new
     * one knows it without its GATT client: wait until it has gone. */
    printf("  the old link is %s\n", host_linked() ? "still up" : "gone");
    if (!wait_until(host_unlinked, 10000)) fail("the link from before the crash is still up 10 s later");
    reconnect_after_restart();
    read_battery();
    /* The link outlives this process in bluetoothd: the road leaves none. */
    expect("sendDisconnect", lib->sendDisconnect(peer), 1);
}

static void close_native(void) {
    begin("closeNative with the peer connected");
    connect_and_discover();
    lib->closeNative();
    if (!wait_until(host_unlinked, 3000)) fail("bluetoothd still holds the link after closeNative");
    expect("getMaxPduSize after closeNative", lib->getMaxPduSize(peer), -1);
    expect("checkBluetooth after closeNative", lib->checkBluetooth(), 1);
}

static int parse_address(const char* text, uint64_t* address) {
    unsigned b[6];
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) return -1;
    *address = 0;
    for (int i = 0; i < 6; ++i) *address = *address << 8 | b[i];
    return 0;
}

/* Failures the library logs show beside the steps. */
static void VNB_CALL failure_sink(uint8_t level, const char* tag, const char* message) {
    if (level <= 1) demo_log_sink(level, tag, message);
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    clock_gettime(CLOCK_MONOTONIC, &started);
    const char* library = NULL;
    int havePeer = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--library") == 0)
            library = argv[i + 1];
        else if (strcmp(argv[i], "--peer") == 0 && parse_address(argv[i + 1], &peer) == 0)
            havePeer = 1;
    }
    if (!library || !havePeer) {
        fprintf(stderr, "usage: %s --library PATH --peer AA:BB:CC:DD:EE:FF\n", argv[0]);
        return 2;
    }
    DemoLibrary bound;
    memset(&bound, 0, sizeof bound);
    if (demo_load_library(library, &bound) != 0) {
        fprintf(stderr, "vm road: FAILED: cannot load %s\n", library);
        return 1;
    }
    lib = &bound;
    lib->setLogCallback(failure_sink);

    static void (*const road[])(void) = {radio,
                                         scan,
                                         discovery,
                                         pdu_size,
                                         reads_and_refusals,
                                         multi_chunk_write,
                                         notifications,
                                         link_loss_and_reconnect,
                                         disconnect,
                                         close_native,
                                         bluetoothd_restart};
    for (size_t i = 0; i < sizeof road / sizeof road[0]; ++i) run_step(road[i]);
    demo_unload_library(&bound);
    if (failedCount > 0) {
        fprintf(stderr, "\nvm road: FAILED: %d step(s):", failedCount);
        for (int i = 0; i < failedCount; ++i) fprintf(stderr, "%s '%s'", i ? "," : "", failedSteps[i]);
        fprintf(stderr, "\n");
        return 1;
    }
    printf("\nvm road: every step passed in %.1f s\n", seconds_since_start());
    return 0;
}
