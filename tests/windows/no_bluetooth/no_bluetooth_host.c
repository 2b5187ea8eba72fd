/*
 * A Windows host for a deliverable built on the platform's runtime, run where
 * no Bluetooth class is registered (wine has none): loads the DLL by name,
 * binds the 24 exports, calls each one and compares its result with what the
 * library answers when the platform cannot give it Bluetooth at all. The
 * expected results come from the command line, one per table row, so that the
 * table below stays the list of calls.
 *
 * Usage: no_bluetooth_host <dll name>
 * Exit code 0 when every call gave its expected result; otherwise 1, with the
 * differing calls on standard error.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "VostrelNativeBLE.h"

/* Drives one DLL through a fixed table of calls and turns the outcome into an exit code. main
   loads the DLL into the shared handle below, then walks the table; each row's wrapper looks its
   export up by name at the moment of the call, passes fixed arguments and reduces the outcome to
   one int32_t. The handle must therefore be set before any wrapper runs and stay loaded until the
   last has returned. Rows share the library's state, so their order matters: the event rows drain
   and count what earlier rows queued. */
static HMODULE library;

/* A missing export ends the whole process with exit code 1 at the row that needs it, so callers
   never see NULL and the rows after it do not run. */
static FARPROC bindExport(const char* name) {
    FARPROC p = GetProcAddress(library, name);
    if (!p) {
        fprintf(stderr, "FAIL GetProcAddress(%s)\n", name);
        ExitProcess(1);
    }
    return p;
}
/* The detour through void (*)(void) keeps compilers from warning about a cast between unlike
   function types. Nothing checks `type` against the export: arguments, result and VNB_CALL must
   match the header, or the call misreads its arguments. */
#define BIND(type, name) ((type)(void (*)(void))bindExport(name))

static const uint64_t anyAddress = 0x0000112233445566ull;
static const char* const anyService = "0000180f-0000-1000-8000-00805f9b34fb";
static const char* const anyCharacteristic = "00002a19-0000-1000-8000-00805f9b34fb";

static int32_t callCheckBluetooth(void) { return BIND(int32_t(VNB_CALL*)(void), "checkBluetooth")(); }
static int32_t callStartBluetooth(void) { return BIND(int32_t(VNB_CALL*)(void), "startBluetooth")(); }
static int32_t callStopBluetooth(void) { return BIND(int32_t(VNB_CALL*)(void), "stopBluetooth")(); }
static int32_t callStartWatcher(void) {
    return BIND(int32_t(VNB_CALL*)(const char*, int32_t, int32_t, int32_t), "startBLEAdvertisementWatcher")("", -90,
                                                                                                            -100, 100);
}
static int32_t callStopWatcher(void) { return BIND(int32_t(VNB_CALL*)(void), "stopBLEAdvertisementWatcher")(); }
static int32_t callGetAdvertisement(void) {
    /* Static, so that buffers sized by the header's limits do not burden the stack. What lands in
       them is not compared; only the result code is. */
    static char uuids[VNB_MAX_SERVICE_UUIDS_TEXT], sections[VNB_MAX_DATA_SECTIONS_TEXT], name[VNB_MAX_LOCAL_NAME_TEXT];
    uint64_t address = 0;
    int32_t rssi = 0;
    return BIND(int32_t(VNB_CALL*)(uint64_t*, char*, char*, int32_t*, char*), "getAdvertisement")(
        &address, uuids, sections, &rssi, name);
}
static int32_t callGetAdvertisements(void) {
    static uint8_t buffer[VNB_MAX_ADVERTISEMENT_RECORD];
    /* Capacity and written length are uint64_t here but size_t in the event batches. The two
       differ in width in a 32-bit build, so the signatures are not interchangeable. */
    uint64_t written = 0;
    int32_t count = 0;
    return BIND(int32_t(VNB_CALL*)(uint64_t, uint8_t*, uint64_t*, int32_t*), "getAdvertisementsAsByteBuffer")(
        sizeof buffer, buffer, &written, &count);
}
static int32_t callConnect(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, uint8_t), "connectToDevice")(anyAddress, 0);
}
static int32_t callDiscover(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, uint8_t), "discoverServices")(anyAddress, 0);
}
static int32_t callCheckService(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*), "checkService")(anyAddress, anyService);
}
static int32_t callCheckCharacteristic(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*, int32_t), "checkCharacteristic")(
        anyAddress, anyService, anyCharacteristic, 2);
}
static int32_t callMaxPdu(void) { return BIND(int32_t(VNB_CALL*)(uint64_t), "getMaxPduSize")(anyAddress); }
static int32_t callSessionCallback(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t), "activateGATTSessionCallback")(anyAddress);
}
static int32_t callDisconnect(void) { return BIND(int32_t(VNB_CALL*)(uint64_t), "sendDisconnect")(anyAddress); }
static int32_t callWrite(void) {
    static const uint8_t data[3] = {1, 2, 3};
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*, const uint8_t*, size_t), "writeCharacteristic")(
        anyAddress, anyService, anyCharacteristic, data, sizeof data);
}
static int32_t callRead(void) {
    uint8_t buffer[16];
    size_t received = 0;
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*, size_t, uint8_t*, size_t*),
                "readCharacteristic")(anyAddress, anyService, anyCharacteristic, sizeof buffer, buffer, &received);
}
static int32_t callWatch(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*), "watchCharacteristicChanges")(
        anyAddress, anyService, anyCharacteristic);
}
/* The two shapes order their arguments differently: the single form takes the type first and then
   the capacity, the batch form starts with the capacity and ends with the count. */
typedef int32_t(VNB_CALL* SingleEventFn)(int32_t*, size_t, uint8_t*, size_t*);
typedef int32_t(VNB_CALL* BatchEventFn)(size_t, uint8_t*, size_t*, int32_t*);
/* The number of messages waiting, taken out one at a time: getEvent answers 1
 * for each; getErrorEvent answers 0 either way and sets the length only when
 * it delivered one. */
static int32_t drainEvents(void) {
    uint8_t buffer[4096];
    int32_t type = 0, taken = 0;
    size_t length = 0;
    while (BIND(SingleEventFn, "getEvent")(&type, sizeof buffer, buffer, &length) == 1) ++taken;
    return taken;
}
static int32_t drainErrorEvents(void) {
    uint8_t buffer[4096];
    int32_t type = 0, taken = 0;
    for (;;) {
        /* Set to zero anew on each pass: with the queue empty the call leaves it alone, and a
           length kept from the message before would make the loop run forever. After two messages
           the third pass still reads 0 and the function returns 2. */
        size_t length = 0;
        BIND(SingleEventFn, "getErrorEvent")(&type, sizeof buffer, buffer, &length);
        if (length == 0) return taken;
        ++taken;
    }
}
static int32_t callGetEvents(void) { return drainEvents(); }
static int32_t callGetErrorEvents(void) { return drainErrorEvents(); }
/* The row reports the count and drops the call's own result. As `count` starts at 0, a call that
   writes nothing is reported as 0. */
static int32_t callEventBatch(void) {
    uint8_t buffer[4096];
    size_t written = 0;
    int32_t count = 0;
    BIND(BatchEventFn, "getEventsAsByteBuffer")(sizeof buffer, buffer, &written, &count);
    return count;
}
static int32_t callErrorEventBatch(void) {
    uint8_t buffer[4096];
    size_t written = 0;
    int32_t count = 0;
    BIND(BatchEventFn, "getErrorEventsAsByteBuffer")(sizeof buffer, buffer, &written, &count);
    return count;
}
static int32_t callCloseNative(void) {
    BIND(void(VNB_CALL*)(void), "closeNative")();
    return 0;
}
/* Reduced to 1 or 0, so the expected result on the command line need not change with the library's
   version. */
static int32_t callVersion(void) { return BIND(int32_t(VNB_CALL*)(void), "getLibraryVersion")() > 0; }
/* The export returns nothing, so the 0 only shows that it was found and that the call came back;
   callCloseNative does the same. */
static int32_t callSetLog(void) {
    BIND(void(VNB_CALL*)(LogCallback), "setLogCallback")(NULL);
    return 0;
}

/* One row: the label printed for it and a wrapper without arguments, which lets main call exports
   of unlike signatures in one loop. */
struct Call {
    const char* what;
    int32_t (*call)(void);
};

/* In this order; the event rows count what the calls before them left. */
static const struct Call calls[] = {
    {"setLogCallback(NULL)", callSetLog},
    {"getLibraryVersion() > 0", callVersion},
    {"checkBluetooth", callCheckBluetooth},
    {"startBluetooth", callStartBluetooth},
    {"stopBluetooth", callStopBluetooth},
    {"startBLEAdvertisementWatcher", callStartWatcher},
    {"stopBLEAdvertisementWatcher", callStopWatcher},
    {"getAdvertisement", callGetAdvertisement},
    {"getAdvertisementsAsByteBuffer", callGetAdvertisements},
    {"connectToDevice", callConnect},
    {"discoverServices", callDiscover},
    {"checkService", callCheckService},
    {"checkCharacteristic", callCheckCharacteristic},
    {"getMaxPduSize", callMaxPdu},
    {"activateGATTSessionCallback", callSessionCallback},
    {"sendDisconnect", callDisconnect},
    {"writeCharacteristic", callWrite},
    {"readCharacteristic", callRead},
    {"watchCharacteristicChanges", callWatch},
    {"error events left (getErrorEvent)", callGetErrorEvents},
    {"events left (getEvent)", callGetEvents},
    {"getEventsAsByteBuffer count", callEventBatch},
    {"getErrorEventsAsByteBuffer count", callErrorEventBatch},
    {"closeNative", callCloseNative},
};
/* Taken from the table itself, so a new row also demands one more argument. The cast to int keeps
   the comparisons with argc and the loop index signed. */
#define CALL_COUNT ((int)(sizeof calls / sizeof calls[0]))

int main(int argc, char** argv) {
    /* Program name, DLL name and one result per row: with 24 rows argc must be 26. Any other
       number ends with exit code 2, apart from the 1 of a failed load or a differing call. */
    if (argc != 2 + CALL_COUNT) {
        fprintf(stderr, "usage: %s <dll name> <%d expected results>\n", argv[0], CALL_COUNT);
        return 2;
    }
    library = LoadLibraryA(argv[1]);
    if (!library) {
        fprintf(stderr, "FAIL LoadLibrary(%s): error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < CALL_COUNT; ++i) {
        /* Results pair with rows by position only: row 0 reads argv[2] and the last, row 23, reads
           argv[25]. Moving a row means moving its argument as well. */
        const int32_t expected = (int32_t)strtol(argv[2 + i], NULL, 10);
        const int32_t got = calls[i].call();
        /* Standard output lists every row that ran; standard error repeats just the differing
           ones. A difference does not stop the loop, so one run shows them all. */
        printf("%s %-36s %ld\n", got == expected ? "ok  " : "FAIL", calls[i].what, (long)got);
        if (got != expected) {
            fprintf(stderr, "FAIL %s: %ld, expected %ld\n", calls[i].what, (long)got, (long)expected);
            ++failures;
        }
    }
    FreeLibrary(library);
    return failures ? 1 : 0;
}
