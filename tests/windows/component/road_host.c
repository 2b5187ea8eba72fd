/*
 * The whole road through one deliverable built on the platform's runtime,
 * under wine with the test component registered for every class the library
 * activates (scripted_world.h is the world it plays): radio, scan, connect,
 * discovery and checks, session callbacks, read, chunked write echoed as
 * notifications, disconnect, closeNative. What the library hands over as
 * bytes (advertisement texts and records, event messages, read values) is
 * compared byte for byte with what the world implies; what the component saw
 * (settings, descriptor, closes, registrations left) through its report.
 *
 * Every event the world raises is delivered before the export that set it
 * off returns; the waits for them are bounded all the same.
 *
 * Usage: road_host <dll name> [mode]. The modes: "road" (the default);
 * "exit" ends the process with the library busy (scanning and connected);
 * "unload" unloads it after closeNative and loads it again;
 * "no_classic_device" and "close_delivers_status" script the component so
 * (scripted_world.h) and lose the link; "single_threaded_apartment" walks the
 * road on a thread of a single-threaded apartment, the component delivering
 * completions through its messages. Exit code 0 when every step gave what was
 * expected; otherwise 1, with the differing steps on standard error (3: the
 * library used the component's objects after the process detached it).
 */
#include <objbase.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "VostrelNativeBLE.h"
#include "host_expect.h"
#include "scripted_world.h"

typedef int32_t(__cdecl* ReportFn)(const char*);
typedef int32_t(__cdecl* ScriptFn)(const char*);

/* Each entry of VNB_EXPORT_LIST becomes one function pointer with that export's own result and
   parameters. ROAD_BIND fills them from the same list, so an export added there gets both its slot
   and its binding. */
static struct {
#define ROAD_SLOT(result, name, parameters) result(VNB_CALL* name) parameters;
    VNB_EXPORT_LIST(ROAD_SLOT)
#undef ROAD_SLOT
} vnb;

static ReportFn worldReport;
static ScriptFn worldScript;

/* Level-1 lines saying the classic device class found no device. */
static int noClassicDeviceLines;

/* The x86 variant registers the session status handler at connect (and never
 * removes it) and maps session ids to addresses through the classic device
 * class. */
static int variantX86;

static void dump(const char* what, const uint8_t* bytes, size_t length) {
    fprintf(stderr, "     %s (%u bytes):", what, (unsigned)length);
    for (size_t i = 0; i < length; ++i) fprintf(stderr, " %02x", bytes[i]);
    fprintf(stderr, "\n");
}

static void expectBytes(const char* step, const uint8_t* actual, size_t actualLength, const uint8_t* wanted,
                        size_t wantedLength) {
    /* Lengths are compared first, so memcmp never reads past the end of the shorter side. */
    if (actualLength == wantedLength && memcmp(actual, wanted, wantedLength) == 0) {
        printf("ok   %-52s %u bytes\n", step, (unsigned)actualLength);
    } else {
        fprintf(stderr, "FAIL %s\n", step);
        dump("got", actual, actualLength);
        dump("wanted", wanted, wantedLength);
        ++failures;
    }
    /* Flushed after each step so that progress lines are not lost if a later call brings the
       process down, and stay in order with standard error. */
    fflush(stdout);
}

/* The closing zero is compared too: "ab" counts as 3 bytes. Both texts must be terminated, as
   their lengths come from strlen. */
static void expectText(const char* step, const char* actual, const char* wanted) {
    expectBytes(step, (const uint8_t*)actual, strlen(actual) + 1, (const uint8_t*)wanted, strlen(wanted) + 1);
}

static void expectReport(const char* what, int32_t wanted) {
    char step[96];
    snprintf(step, sizeof step, "the component's record: %s", what);
    /* Without a report function the unknown-report value stands in, so the step gets an answer to
       compare instead of a call through null. */
    expectEqual(step, worldReport ? worldReport(what) : VNB_WORLD_UNKNOWN_REPORT, wanted);
}

/* Little-endian, packed: how the library lays out what it hands over. */
typedef struct {
    /* The put helpers append without looking at this size, so a whole message, its 8 header bytes
       included, has to fit in 1024 bytes. */
    uint8_t bytes[1024];
    /* Both the number of bytes filled and the place where the next put writes. */
    size_t length;
} Expected;

static void putBytes(Expected* e, const void* data, size_t count) {
    memcpy(e->bytes + e->length, data, count);
    e->length += count;
}
/* Lowest byte first: 0x0102 with width 2 gives 02 01. The width may be at most 8, the bytes of the
   value; higher bytes that do not fit the width are left out. */
static void putLittle(Expected* e, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) e->bytes[e->length++] = (uint8_t)(value >> (8 * i));
}
static void putText(Expected* e, const char* text) { putBytes(e, text, strlen(text) + 1); }
/* The count includes the closing zero: "abc" becomes 04 00 00 00, then 61 62 63 00. */
static void putCountedText(Expected* e, const char* text) {
    putLittle(e, strlen(text) + 1, 4);
    putText(e, text);
}
/* An event message: type, payload length, then the payload `body` holds. */
static Expected message(int32_t type, const Expected* body) {
    Expected e = {{0}, 0};
    putLittle(&e, (uint32_t)type, 4);
    /* The length covers the payload alone; the full message is 8 bytes longer. */
    putLittle(&e, body->length, 4);
    putBytes(&e, body->bytes, body->length);
    return e;
}

/* The next event message, waited for for at most five seconds. */
static int nextEvent(uint8_t* buffer, size_t size, size_t* length) {
    /* 500 tries with 10 ms between them make up the five seconds; an event that is already queued
       is returned without any sleep. */
    for (int attempt = 0; attempt < 500; ++attempt) {
        int32_t type = 0;
        /* Only a result of 1 ends the wait. The separate type is ignored, since the message begins
           with it and the byte comparison covers it. */
        if (vnb.getEvent(&type, size, buffer, length) == 1) return 1;
        Sleep(10);
    }
    return 0;
}

static void expectEvent(const char* step, const Expected* wanted) {
    uint8_t buffer[1024];
    size_t length = 0;
    if (!nextEvent(buffer, sizeof buffer, &length)) {
        fprintf(stderr, "FAIL %s: no event within five seconds\n", step);
        ++failures;
        /* Stops here because the buffer was never filled and a comparison would read undefined
           bytes. */
        return;
    }
    expectBytes(step, buffer, length, wanted->bytes, wanted->length);
}

/* The next error event message, waited for for at most five seconds. */
static void expectErrorEvent(const char* step, const Expected* wanted) {
    uint8_t buffer[1024];
    size_t length = 0;
    int32_t type = 0;
    for (int attempt = 0; attempt < 500 && length == 0; ++attempt) {
        vnb.getErrorEvent(&type, sizeof buffer, buffer, &length);
        if (length == 0) Sleep(10);
    }
    if (length == 0) {
        fprintf(stderr, "FAIL %s: no error event within five seconds\n", step);
        ++failures;
        return;
    }
    expectBytes(step, buffer, length, wanted->bytes, wanted->length);
}

/* Empties both queues while counting, so an event raised once too often earlier shows up here. It
   also leaves nothing behind for the steps that follow. */
static void expectNoEventsLeft(const char* when) {
    uint8_t buffer[1024];
    size_t length = 0;
    int32_t type = 0, events = 0, errors = 0;
    char step[96];
    while (vnb.getEvent(&type, sizeof buffer, buffer, &length) == 1) ++events;
    for (;;) {
        /* The loop for errors ends on a length of 0, not on a return value, so the length must be
           cleared before each call or an old one would keep it going. */
        length = 0;
        vnb.getErrorEvent(&type, sizeof buffer, buffer, &length);
        if (length == 0) break;
        if (length > 8 && length < sizeof buffer) fprintf(stderr, "     error event: %s\n", (const char*)buffer + 12);
        ++errors;
    }
    snprintf(step, sizeof step, "events left %s", when);
    expectEqual(step, events, 0);
    snprintf(step, sizeof step, "error events left %s", when);
    expectEqual(step, errors, 0);
}

/* The advertisement record the library makes of the world's advertisement. */
static Expected advertisementRecord(void) {
    /* Same sections in the same order as the fake advertisement makes them. The sizes come from
       sizeof less the closing zero, so zero bytes inside the data still count. */
    static const struct {
        uint32_t type;
        const char* data;
        size_t length;
    } sections[] = {{VNB_WORLD_FLAGS_TYPE, VNB_WORLD_FLAGS, sizeof VNB_WORLD_FLAGS - 1},
                    {VNB_WORLD_NAME_TYPE, VNB_WORLD_NAME, sizeof VNB_WORLD_NAME - 1},
                    {VNB_WORLD_MANUFACTURER_TYPE, VNB_WORLD_MANUFACTURER, sizeof VNB_WORLD_MANUFACTURER - 1}};
    Expected e = {{0}, 0};
    putLittle(&e, VNB_WORLD_ADDRESS, 8);
    /* Widened with its sign to 32 bits before it is cut into bytes: a strength of -60 would be C4
       FF FF FF. */
    putLittle(&e, (uint32_t)(int32_t)VNB_WORLD_RSSI, 4);
    putCountedText(&e, VNB_WORLD_NAME);
    /* The number of UUIDs. The texts that follow carry no counts; their closing zeros separate
       them. */
    putLittle(&e, 2, 4);
    putText(&e, VNB_WORLD_SERVICE);
    putText(&e, VNB_WORLD_SECOND_UUID);
    putLittle(&e, 3, 4);
    for (int i = 0; i < 3; ++i) {
        putLittle(&e, sections[i].type, 4);
        /* Section data is raw bytes, so its length is written in front and no closing zero
           follows. */
        putLittle(&e, sections[i].length, 4);
        putBytes(&e, sections[i].data, sections[i].length);
    }
    return e;
}

/* Message type 3. The readable text is compared as well, so a change of wording in the library has
   to be made here too. */
static Expected sessionActiveEvent(void) {
    Expected body = {{0}, 0};
    putLittle(&body, VNB_WORLD_ADDRESS, 8);
    putLittle(&body, 0, 4); /* error: Success */
    putLittle(&body, 1, 4); /* status: Active */
    putCountedText(&body, "BLE device " VNB_WORLD_DEVICE_ID "/" VNB_WORLD_ADDRESS_TEXT ", Gatt State 1, Error 0");
    return message(3, &body);
}

static Expected connectionLostEvent(void) {
    char text[256];
    snprintf(text, sizeof text, "BLE device %s/%s lost its connection, Error %d", VNB_WORLD_DEVICE_ID,
             VNB_WORLD_ADDRESS_TEXT, VNB_WORLD_LOST_LINK_ERROR);
    Expected body = {{0}, 0};
    putLittle(&body, VNB_WORLD_ADDRESS, 8);
    putLittle(&body, VNB_WORLD_LOST_LINK_ERROR, 4);
    putLittle(&body, 0, 4); /* status: Closed */
    putCountedText(&body, text);
    return message(-7, &body);
}

/* Message type 4. The new size appears twice, as a 2-byte number and in decimal within the text. */
static Expected pduChangedEvent(void) {
    char text[256];
    snprintf(text, sizeof text, "PDU size changed for BLE device %s/%s changed to %d", VNB_WORLD_DEVICE_ID,
             VNB_WORLD_ADDRESS_TEXT, VNB_WORLD_PDU_EXCHANGED);
    Expected body = {{0}, 0};
    putLittle(&body, VNB_WORLD_ADDRESS, 8);
    putLittle(&body, VNB_WORLD_PDU_EXCHANGED, 2);
    putCountedText(&body, text);
    return message(4, &body);
}

/* Message type 1. The two UUIDs end with their zeros and have no counts, while the value has a
   4-byte length in front because it may hold any byte. */
static Expected notificationEvent(const uint8_t* value, size_t length) {
    Expected body = {{0}, 0};
    putLittle(&body, VNB_WORLD_ADDRESS, 8);
    putText(&body, VNB_WORLD_SERVICE);
    putText(&body, VNB_WORLD_NOTIFY);
    putLittle(&body, length, 4);
    putBytes(&body, value, length);
    return message(1, &body);
}

/* The road's thread joins no apartment, as a host thread need not. The
 * component refuses the process's first activation as the platform refuses
 * such a thread (CO_E_NOTINITIALIZED); the library keeps the process's
 * multithreaded apartment alive and asks again, and this thread is then in
 * that apartment. */
static void inNoApartment(void) {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    expectEqual("the host thread is in no apartment", CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED, 1);
}
static void inTheKeptMultithreadedApartment(void) {
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    expectEqual("the host thread's apartment once activated", SUCCEEDED(CoGetApartmentType(&type, &qualifier)), 1);
    expectEqual("  multithreaded", type, APTTYPE_MTA);
    expectEqual("  implicitly, kept alive", qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);
}

/* Has to run first: these calls make the platform load the component, whose report main looks up
   right afterwards. */
static void radio(void) {
    expectEqual("checkBluetooth", vnb.checkBluetooth(), 1);
    expectEqual("startBluetooth", vnb.startBluetooth(), 1);
}

static void scan(void) {
    /* Sized by the library's own limits, since getAdvertisement takes no buffer sizes. Static
       storage keeps them off the stack. */
    static char uuids[VNB_MAX_SERVICE_UUIDS_TEXT], sections[VNB_MAX_DATA_SECTIONS_TEXT], name[VNB_MAX_LOCAL_NAME_TEXT];
    static uint8_t batch[VNB_MAX_ADVERTISEMENT_RECORD];
    uint64_t address = 0, written = 0;
    int32_t rssi = 0, count = 0;

    /* The three numbers are the in-range threshold, the out-of-range threshold and the sampling
       interval in milliseconds; the reports below check that each reached its own setting. */
    expectEqual("startBLEAdvertisementWatcher", vnb.startBLEAdvertisementWatcher("road", -90, -100, 100), 2);
    expectReport("scanning_mode", 1); /* Active */
    expectReport("in_range_dbm", -90);
    expectReport("out_of_range_dbm", -100);
    expectReport("sampling_ms", 100);

    expectEqual("getAdvertisement", vnb.getAdvertisement(&address, uuids, sections, &rssi, name), 1);
    expectEqual("its address", (long long)address, (long long)VNB_WORLD_ADDRESS);
    expectEqual("its signal strength", rssi, VNB_WORLD_RSSI);
    expectText("its name", name, VNB_WORLD_NAME);
    expectText("its service UUIDs", uuids, VNB_WORLD_SERVICE ";" VNB_WORLD_SECOND_UUID);
    /* The text form gives each type in decimal and ends each section with a line break, the last
       one included. */
    expectText("its data sections", sections,
               "Type: 1, Data: " VNB_WORLD_FLAGS "\nType: 9, Data: " VNB_WORLD_NAME
               "\nType: 255, Data: " VNB_WORLD_MANUFACTURER "\n");

    expectEqual("getAdvertisementsAsByteBuffer",
                vnb.getAdvertisementsAsByteBuffer(sizeof batch, batch, &written, &count), 1);
    /* How many records are left depends on VNB_WORLD_ADVERTISEMENTS_PER_SCAN, so that constant and
       this count go together. */
    expectEqual("one record in the batch", count, 1);
    Expected record = advertisementRecord();
    expectBytes("the record", batch, (size_t)written, record.bytes, record.length);

    expectEqual("stopBLEAdvertisementWatcher", vnb.stopBLEAdvertisementWatcher(), 3);
    Expected stopped = {{0}, 0};
    /* The error code, 0 for a stop that was asked for. With the 4-byte count and 33 bytes of text
       the payload is 41 bytes and the message 49. */
    putLittle(&stopped, 0, 4);
    putCountedText(&stopped, "Device watcher stopped, no error");
    Expected stoppedMessage = message(2, &stopped);
    expectEvent("the WatcherStopped event", &stoppedMessage);
    expectReport("handlers", 0); /* the watcher's two removed on its stop */
}

/* What the library asks the system before it requests the preferred
 * connection parameters, asked here in the same process. */
static int runsOnWindows11OrLater(void) {
    /* The structure's size must come first and be right, or the system call fails. Build 22000 is
       the first of Windows 11, which still calls itself version 10.0. */
    OSVERSIONINFOEXW version = {sizeof version, 10, 0, 22000};
    DWORDLONG conditions = 0;
    /* Each call adds one condition to the mask from the call before, so the results are chained.
       Build 19045 of version 10.0 fails the test, build 22631 passes. */
    conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_BUILDNUMBER, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER, conditions) != FALSE;
}

static void connectAndDiscover(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    /* A first connect answers 3, and a repeated one on the open connection answers 2. */
    expectEqual("connectToDevice", vnb.connectToDevice(a, 0), 3);
    /* Windows 11 and the 64-bit variant only. */
    expectReport("preferred_requests", !variantX86 && runsOnWindows11OrLater());
    expectEqual("connectToDevice again", vnb.connectToDevice(a, 0), 2);
    /* The event is taken off the queue here; left there, it would be mistaken for the first one in
       sessionCallbacks. */
    if (variantX86) {
        Expected active = sessionActiveEvent();
        expectEvent("SessionStatusChanged on connect (x86)", &active);
    }
    /* Asked before the session callback is activated, so the library must still report the initial
       size. */
    expectEqual("getMaxPduSize before the exchange", vnb.getMaxPduSize(a), VNB_WORLD_PDU_FIRST);
    /* A second discovery, after the one that connecting does; disconnect counts on both when it
       expects two closed services. */
    expectEqual("discoverServices", vnb.discoverServices(a, 1), 1);
    expectEqual("checkService", vnb.checkService(a, VNB_WORLD_SERVICE), 1);
    expectEqual("checkService, in capitals and braces", vnb.checkService(a, "{A3C87500-8ED3-4BDF-8A39-A01BEBEDE295}"),
                1);
    expectEqual("checkService of an advertised UUID the device lacks", vnb.checkService(a, VNB_WORLD_SECOND_UUID), -1);

    /* Property 0 asks only whether the characteristic exists. A known one that lacks the property
       gives -2, an unknown one -1. */
    static const struct {
        const char* what;
        const char* uuid;
        int32_t property;
        int32_t result;
    } checks[] = {
        {"checkCharacteristic notify, Notify", VNB_WORLD_NOTIFY, VNB_WORLD_NOTIFY_PROPERTIES, 1},
        {"checkCharacteristic read, Read", VNB_WORLD_READ, VNB_WORLD_READ_PROPERTIES, 1},
        {"checkCharacteristic write, Write", VNB_WORLD_WRITE, VNB_WORLD_WRITE_PROPERTIES, 1},
        {"checkCharacteristic write, any property", VNB_WORLD_WRITE, 0, 1},
        {"checkCharacteristic write, Read", VNB_WORLD_WRITE, VNB_WORLD_READ_PROPERTIES, -2},
        {"checkCharacteristic of another UUID", VNB_WORLD_SECOND_UUID, 0, -1},
    };
    /* The count is taken from the table, so a new row is checked without any change here. */
    for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i)
        expectEqual(checks[i].what, vnb.checkCharacteristic(a, VNB_WORLD_SERVICE, checks[i].uuid, checks[i].property),
                    checks[i].result);
}

static void sessionCallbacks(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    Expected active = sessionActiveEvent(), pdu = pduChangedEvent();
    uint8_t first[1024], second[1024];
    /* Both start at 0 because the && below skips the second wait when the first event never comes,
       and secondLength is still read afterwards. */
    size_t firstLength = 0, secondLength = 0;

    expectEqual("activateGATTSessionCallback", vnb.activateGATTSessionCallback(a), 1);
    /* The status listener is told first, then the PDU exchange ends. */
    expectEqual("two session events",
                nextEvent(first, sizeof first, &firstLength) && nextEvent(second, sizeof second, &secondLength), 1);
    expectBytes("SessionStatusChanged", first, firstLength, active.bytes, active.length);
    expectBytes("PduSizeChanged", second, secondLength, pdu.bytes, pdu.length);
    /* From here on this size sets the chunk length that readWriteNotify reckons with. */
    expectEqual("getMaxPduSize after the exchange", vnb.getMaxPduSize(a), VNB_WORLD_PDU_EXCHANGED);
}

static void readWriteNotify(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    uint8_t value[16];
    size_t received = 0;
    expectEqual("readCharacteristic",
                vnb.readCharacteristic(a, VNB_WORLD_SERVICE, VNB_WORLD_READ, sizeof value, value, &received), 1);
    expectBytes("the value read", value, received, (const uint8_t*)VNB_WORLD_READ_VALUE,
                sizeof VNB_WORLD_READ_VALUE - 1);
    /* Only the stated size shrinks to 3; the array behind it is still 16 bytes. The library has to
       refuse with -12, as the world's value is longer than that. */
    expectEqual("readCharacteristic into too small a buffer",
                vnb.readCharacteristic(a, VNB_WORLD_SERVICE, VNB_WORLD_READ, 3, value, &received), -12);
    /* -10 is the answer when a characteristic lacks the property an operation needs; the refused
       watch and the refused write below expect the same. */
    expectEqual("readCharacteristic of the writable one",
                vnb.readCharacteristic(a, VNB_WORLD_SERVICE, VNB_WORLD_WRITE, sizeof value, value, &received), -10);

    expectEqual("watchCharacteristicChanges of the readable one",
                vnb.watchCharacteristicChanges(a, VNB_WORLD_SERVICE, VNB_WORLD_READ), -10);
    /* Must come before the write, as the echoes reach the library as notifications of this
       characteristic. */
    expectEqual("watchCharacteristicChanges", vnb.watchCharacteristicChanges(a, VNB_WORLD_SERVICE, VNB_WORLD_NOTIFY),
                1);
    expectReport("cccd", 1); /* Notify */

    /* Chunks of the exchanged PDU size less the 3-byte header, the last one
     * shorter; each comes back as one notification. */
    uint8_t data[45];
    /* The values run from 0xA0 to 0xCC without repeating, so a byte that is lost, doubled or out
       of place shows in the comparison. */
    for (size_t i = 0; i < sizeof data; ++i) data[i] = (uint8_t)(0xA0 + i);
    const size_t chunk = VNB_WORLD_PDU_EXCHANGED - 3;
    expectEqual("writeCharacteristic of 45 bytes",
                vnb.writeCharacteristic(a, VNB_WORLD_SERVICE, VNB_WORLD_WRITE, data, sizeof data), 1);
    /* Two writes for 45 bytes hold only for chunks of 23 to 44 bytes, that is an exchanged PDU
       size of 26 to 47. Another size outside that range needs another count here. */
    expectReport("writes", 2);
    /* Walks the data with the same cuts the library should make. With a chunk of 30 the echoes
       would cover bytes 0 to 30 and 30 to 45. */
    for (size_t at = 0; at < sizeof data; at += chunk) {
        const size_t length = sizeof data - at < chunk ? sizeof data - at : chunk;
        Expected echo = notificationEvent(data + at, length);
        char step[96];
        snprintf(step, sizeof step, "the echo of bytes %u to %u", (unsigned)at, (unsigned)(at + length));
        expectEvent(step, &echo);
    }
    expectEqual("writeCharacteristic of the notifying one",
                vnb.writeCharacteristic(a, VNB_WORLD_SERVICE, VNB_WORLD_NOTIFY, data, 1), -10);
}

static void disconnect(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    expectEqual("sendDisconnect", vnb.sendDisconnect(a), 1);
    /* The first call has already dropped the connection, so the address is unknown now and both
       this and the size query give -1. */
    expectEqual("sendDisconnect again", vnb.sendDisconnect(a), -1);
    expectEqual("getMaxPduSize once disconnected", vnb.getMaxPduSize(a), -1);
    expectReport("closed_devices", 1);
    expectReport("closed_sessions", 1);
    expectReport("closed_services", 2); /* one per discovery: at connect and asked for */
    /* Left: the x86 variant's status handler of connect, which it never removes. */
    expectReport("handlers", variantX86 ? 1 : 0);
    /* Every event raised so far has been taken by an earlier step, so anything found here is one
       too many. */
    expectNoEventsLeft("after the disconnect");
}

/* Opens a fresh connection and leaves it open on purpose, to see that closeNative closes it
   without a sendDisconnect. */
static void closeNativeClosesWhatIsOpen(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    expectEqual("connectToDevice once more", vnb.connectToDevice(a, 0), 3);
    if (variantX86) {
        Expected active = sessionActiveEvent();
        expectEvent("SessionStatusChanged on connect (x86)", &active);
    }
    /* Returns nothing to compare, so its effect is read from the size query and the component's
       totals. */
    vnb.closeNative();
    expectEqual("getMaxPduSize after closeNative", vnb.getMaxPduSize(a), -1);
    /* The totals run on from disconnect: one more device and session make 2 of each. Services rise
       from 2 to 3 only, as this connection did no discovery beyond the one at connect. */
    expectReport("closed_devices", 2);
    expectReport("closed_sessions", 2);
    expectReport("closed_services", 3);
}

/* Failures and conditions to notice are shown; progress lines are not. */
static void VNB_CALL showNotices(uint8_t level, const char* tag, const char* text) {
    if (level <= 1) printf("     log %u %s %s\n", (unsigned)level, tag, text);
    if (level == 1 && strstr(text, "No Bluetooth device for device id ") == text) ++noClassicDeviceLines;
}

static int bindTheExports(HMODULE library) {
    int missing = 0;
/* The cast by way of void (*)(void) leads from the system's generic function pointer to the
   export's real type without a warning about unlike types. Missing exports are counted, not
   stopped at, so the step shows how many there are. */
#define ROAD_BIND(result, name, parameters)                                                  \
    vnb.name = (result(VNB_CALL*) parameters)(void (*)(void))GetProcAddress(library, #name); \
    if (!vnb.name) ++missing;
    VNB_EXPORT_LIST(ROAD_BIND)
#undef ROAD_BIND
    expectEqual("every export bound by name", missing, 0);
    /* Zero sends main out at once, before any call could go through an empty slot. */
    return missing == 0;
}

static void script(const char* what) {
    char step[96];
    snprintf(step, sizeof step, "the component is scripted: %s", what);
    expectEqual(step, worldScript ? worldScript(what) : 0, 1);
}

/* The link lost: one ConnectionLost, the connection closed and gone. */
static void loseTheLink(void) {
    Expected lost = connectionLostEvent();
    script("lose_link");
    expectErrorEvent("ConnectionLost", &lost);
    expectEqual("getMaxPduSize once the link is lost", vnb.getMaxPduSize(VNB_WORLD_ADDRESS), -1);
    expectReport("closed_sessions", 1);
    expectReport("closed_devices", 1);
}

/* The classic device class answers no device for the session's id (the x86
 * variant asks it for the session's address when it connects): the x86
 * library says so at level 1 and its handlers report for the address it
 * connected; the standard one never asks. */
static void noClassicDevice(void) {
    Expected active = sessionActiveEvent();
    script("classic_answers_null");
    expectEqual("connectToDevice", vnb.connectToDevice(VNB_WORLD_ADDRESS, 0), 3);
    if (variantX86) expectEvent("SessionStatusChanged on connect (x86)", &active);
    sessionCallbacks();
    loseTheLink();
    expectEqual("level-1 lines: no classic device (x86 only)", noClassicDeviceLines > 0, variantX86);
    expectNoEventsLeft("after the lost link");
}

/* A session whose Close tells its listeners Closed on the closing thread: a
 * teardown from inside the session's own notification (a lost link) and one
 * from the host (sendDisconnect) both close it with a listener still there
 * (x86: connect's registration, never removed), whose nested call meets the
 * teardown under way on its own thread. Neither waits for itself. */
static void closeDeliversStatus(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    Expected active = sessionActiveEvent();
    script("close_delivers_status");
    expectEqual("connectToDevice", vnb.connectToDevice(a, 0), 3);
    if (variantX86) expectEvent("SessionStatusChanged on connect (x86)", &active);
    sessionCallbacks();
    loseTheLink();
    expectEqual("connectToDevice once more", vnb.connectToDevice(a, 0), 3);
    if (variantX86) expectEvent("SessionStatusChanged on connect (x86)", &active);
    expectEqual("sendDisconnect", vnb.sendDisconnect(a), 1);
    expectReport("closed_sessions", 2);
    expectReport("closed_devices", 2);
    expectNoEventsLeft("after the disconnect");
}

/* The library left busy: scanning, and the device connected, its session
 * watched and a characteristic notifying. */
static void leaveBusy(void) {
    const uint64_t a = VNB_WORLD_ADDRESS;
    expectEqual("startBLEAdvertisementWatcher, left running", vnb.startBLEAdvertisementWatcher("busy", -90, -100, 100),
                2);
    expectEqual("connectToDevice", vnb.connectToDevice(a, 0), 3);
    expectEqual("activateGATTSessionCallback", vnb.activateGATTSessionCallback(a), 1);
    expectEqual("watchCharacteristicChanges", vnb.watchCharacteristicChanges(a, VNB_WORLD_SERVICE, VNB_WORLD_NOTIFY),
                1);
}

/* As a host's virtual machine exits: ExitProcess with the library loaded and
 * busy. The exit code tells whether the steps went as expected; the
 * component's objects end the process with exit code 3 if the library still
 * uses them from its detach, which comes after the component's. */
static int exitWhileBusy(void) {
    leaveBusy();
    fflush(stdout);
    ExitProcess(failures ? 1 : 0);
}

static int walkTheRoad(void) {
    scan();
    connectAndDiscover();
    sessionCallbacks();
    readWriteNotify();
    disconnect();
    closeNativeClosesWhatIsOpen();
    expectNoEventsLeft("at the end");
    return 0;
}

static HMODULE loadAndBind(const char* name) {
    HMODULE library = LoadLibraryA(name);
    if (!library) {
        fprintf(stderr, "FAIL LoadLibrary(%s): error %lu\n", name, (unsigned long)GetLastError());
        return NULL;
    }
    if (!bindTheExports(library)) return NULL;
    vnb.setLogCallback(showNotices);
    return library;
}

/* closeNative, then FreeLibrary, as a host unloads the library: everything the
 * library held is given back, and loaded again it starts anew. */
static int unloadAfterCloseNative(HMODULE library, const char* name) {
    leaveBusy();
    vnb.closeNative();
    vnb.setLogCallback(NULL);
    FreeLibrary(library);
    expectEqual("the library is unloaded", GetModuleHandleA(name) == NULL, 1);
    expectReport("live_sessions", 0);
    expectReport("live_watchers", 0);
    expectReport("held_handlers", 0);

    library = loadAndBind(name);
    if (!library) return 1;
    expectEqual("loaded again: checkBluetooth", vnb.checkBluetooth(), 1);
    expectEqual("loaded again: connectToDevice", vnb.connectToDevice(VNB_WORLD_ADDRESS, 0), 3);
    vnb.closeNative();
    expectReport("live_sessions", 0);
    vnb.setLogCallback(NULL);
    FreeLibrary(library);
    return 0;
}

int main(int argc, char** argv) {
    const char* mode = argc == 3 ? argv[2] : "road";
    static const char* const modes[] = {
        "road", "exit", "unload", "no_classic_device", "close_delivers_status", "single_threaded_apartment"};
    int known = 0;
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) known |= strcmp(mode, modes[i]) == 0;
    if (argc < 2 || argc > 3 || !known) {
        fprintf(stderr, "usage: %s <dll name> [mode]\n", argv[0]);
        return 2;
    }
    variantX86 = strstr(argv[1], "x86") != NULL;
    /* A host thread of a single-threaded apartment: every wait of the library
     * on it must dispatch its messages, through which the component then
     * delivers completions. */
    const int singleThreadedApartment = strcmp(mode, "single_threaded_apartment") == 0;
    if (singleThreadedApartment)
        expectEqual("the host thread joins a single-threaded apartment",
                    SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)), 1);
    HMODULE library = loadAndBind(argv[1]);
    if (!library) return 1;

    if (!singleThreadedApartment) inNoApartment();
    radio();
    /* Activation has loaded the component by now. */
    HMODULE component = GetModuleHandleA("vnb_test_component.dll");
    worldReport = component ? (ReportFn)(void (*)(void))GetProcAddress(component, "vnb_world_report") : NULL;
    worldScript = component ? (ScriptFn)(void (*)(void))GetProcAddress(component, "vnb_world_script") : NULL;
    expectEqual("the component's report is found", worldReport != NULL, 1);
    expectReport("refused_activations", 1);
    if (singleThreadedApartment)
        script("apartment_completions");
    else
        inTheKeptMultithreadedApartment();

    if (strcmp(mode, "exit") == 0) return exitWhileBusy();
    if (strcmp(mode, "unload") == 0) {
        if (unloadAfterCloseNative(library, argv[1])) return 1;
    } else {
        if (strcmp(mode, "road") == 0 || singleThreadedApartment) walkTheRoad();
        if (strcmp(mode, "no_classic_device") == 0) noClassicDevice();
        if (strcmp(mode, "close_delivers_status") == 0) closeDeliversStatus();
        vnb.setLogCallback(NULL);
        FreeLibrary(library);
    }
    if (failures) {
        fprintf(stderr, "%d step(s) failed\n", failures);
        return 1;
    }
    printf("%s through the platform's activation: every step as expected\n", mode);
    return 0;
}
