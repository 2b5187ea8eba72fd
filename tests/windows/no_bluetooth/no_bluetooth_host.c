/*
 * A Windows host for a deliverable built on the platform's runtime, run where
 * no Bluetooth class is registered (wine has none): loads the DLL by name,
 * binds every export of the list, calls each one once, in the list's order,
 * and compares its result with the one expected. The table of calls is
 * expanded from the export list, so an export without its call_NAME here does
 * not compile; the expected results come from the command line as NAME=VALUE,
 * one for each export (tests/windows/CMakeLists.txt writes them from the
 * result list).
 *
 * Usage: no_bluetooth_host <dll name> <export>=<expected result>...
 * Exit code 0 when every call gave its expected result; otherwise 1, with the
 * differing calls on standard error; 2 for an expected result missing,
 * repeated or naming no export.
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

static int32_t call_checkBluetooth(void) { return BIND(int32_t(VNB_CALL*)(void), "checkBluetooth")(); }
static int32_t call_startBluetooth(void) { return BIND(int32_t(VNB_CALL*)(void), "startBluetooth")(); }
static int32_t call_stopBluetooth(void) { return BIND(int32_t(VNB_CALL*)(void), "stopBluetooth")(); }
static int32_t call_startBLEAdvertisementWatcher(void) {
    return BIND(int32_t(VNB_CALL*)(const char*, int32_t, int32_t, int32_t), "startBLEAdvertisementWatcher")("", -90,
                                                                                                            -100, 100);
}
static int32_t call_stopBLEAdvertisementWatcher(void) {
    return BIND(int32_t(VNB_CALL*)(void), "stopBLEAdvertisementWatcher")();
}
static int32_t call_getAdvertisement(void) {
    static char uuids[VNB_MAX_SERVICE_UUIDS_TEXT], sections[VNB_MAX_DATA_SECTIONS_TEXT], name[VNB_MAX_LOCAL_NAME_TEXT];
    uint64_t address = 0;
    int32_t rssi = 0;
    return BIND(int32_t(VNB_CALL*)(uint64_t*, char*, char*, int32_t*, char*), "getAdvertisement")(
        &address, uuids, sections, &rssi, name);
}
static int32_t call_getAdvertisementsAsByteBuffer(void) {
    static uint8_t buffer[VNB_MAX_ADVERTISEMENT_RECORD];
    uint64_t written = 0;
    int32_t count = 0;
    return BIND(int32_t(VNB_CALL*)(uint64_t, uint8_t*, uint64_t*, int32_t*), "getAdvertisementsAsByteBuffer")(
        sizeof buffer, buffer, &written, &count);
}
static int32_t call_connectToDevice(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, uint8_t), "connectToDevice")(anyAddress, 0);
}
static int32_t call_discoverServices(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, uint8_t), "discoverServices")(anyAddress, 0);
}
static int32_t call_checkService(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*), "checkService")(anyAddress, anyService);
}
static int32_t call_checkCharacteristic(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*, int32_t), "checkCharacteristic")(
        anyAddress, anyService, anyCharacteristic, 2);
}
static int32_t call_getMaxPduSize(void) { return BIND(int32_t(VNB_CALL*)(uint64_t), "getMaxPduSize")(anyAddress); }
static int32_t call_activateGATTSessionCallback(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t), "activateGATTSessionCallback")(anyAddress);
}
static int32_t call_sendDisconnect(void) { return BIND(int32_t(VNB_CALL*)(uint64_t), "sendDisconnect")(anyAddress); }
static int32_t call_writeCharacteristic(void) {
    static const uint8_t data[3] = {1, 2, 3};
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*, const uint8_t*, size_t), "writeCharacteristic")(
        anyAddress, anyService, anyCharacteristic, data, sizeof data);
}
static int32_t call_readCharacteristic(void) {
    uint8_t buffer[16];
    size_t received = 0;
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*, size_t, uint8_t*, size_t*),
                "readCharacteristic")(anyAddress, anyService, anyCharacteristic, sizeof buffer, buffer, &received);
}
static int32_t call_watchCharacteristicChanges(void) {
    return BIND(int32_t(VNB_CALL*)(uint64_t, const char*, const char*), "watchCharacteristicChanges")(
        anyAddress, anyService, anyCharacteristic);
}
typedef int32_t(VNB_CALL* SingleEventFn)(int32_t*, size_t, uint8_t*, size_t*);
typedef int32_t(VNB_CALL* BatchEventFn)(size_t, uint8_t*, size_t*, int32_t*);
/* The event exports' rows count the messages waiting, taken out one at a
 * time (the batches in one call): getEvent answers 1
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
        size_t length = 0;
        BIND(SingleEventFn, "getErrorEvent")(&type, sizeof buffer, buffer, &length);
        if (length == 0) return taken;
        ++taken;
    }
}
static int32_t call_getEvent(void) { return drainEvents(); }
static int32_t call_getErrorEvent(void) { return drainErrorEvents(); }
static int32_t call_getEventsAsByteBuffer(void) {
    uint8_t buffer[4096];
    size_t written = 0;
    int32_t count = 0;
    BIND(BatchEventFn, "getEventsAsByteBuffer")(sizeof buffer, buffer, &written, &count);
    return count;
}
static int32_t call_getErrorEventsAsByteBuffer(void) {
    uint8_t buffer[4096];
    size_t written = 0;
    int32_t count = 0;
    BIND(BatchEventFn, "getErrorEventsAsByteBuffer")(sizeof buffer, buffer, &written, &count);
    return count;
}
static int32_t call_closeNative(void) {
    BIND(void(VNB_CALL*)(void), "closeNative")();
    return 0;
}
static int32_t call_getLibraryVersion(void) { return BIND(int32_t(VNB_CALL*)(void), "getLibraryVersion")(); }
static int32_t call_setLogCallback(void) {
    BIND(void(VNB_CALL*)(LogCallback), "setLogCallback")(NULL);
    return 0;
}

struct Call {
    const char* name;
    int32_t (*call)(void);
};

/* In the list's order; the event rows count what the calls before them left. */
#define VNB_CALL_ROW(result, name, parameters) {#name, call_##name},
static const struct Call calls[] = {VNB_EXPORT_LIST(VNB_CALL_ROW)};
#undef VNB_CALL_ROW
#define CALL_COUNT ((int)(sizeof calls / sizeof calls[0]))

/* How many arguments give `name` an expected result; the last one is in
 * `expected`. */
static int expectedOf(int argc, char** argv, const char* name, int32_t* expected) {
    const size_t length = strlen(name);
    int given = 0;
    for (int i = 2; i < argc; ++i) {
        if (strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
            *expected = (int32_t)strtol(argv[i] + length + 1, NULL, 0);
            ++given;
        }
    }
    return given;
}

int main(int argc, char** argv) {
    if (argc != 2 + CALL_COUNT) {
        fprintf(stderr, "usage: %s <dll name> <%d expected results, NAME=VALUE>\n", argv[0], CALL_COUNT);
        return 2;
    }
    int32_t expected[sizeof calls / sizeof calls[0]];
    for (int i = 0; i < CALL_COUNT; ++i) {
        if (expectedOf(argc, argv, calls[i].name, &expected[i]) != 1) {
            fprintf(stderr, "FAIL %s: give its expected result once, as %s=VALUE\n", calls[i].name, calls[i].name);
            return 2;
        }
    }
    library = LoadLibraryA(argv[1]);
    if (!library) {
        fprintf(stderr, "FAIL LoadLibrary(%s): error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < CALL_COUNT; ++i) {
        const int32_t got = calls[i].call();
        printf("%s %-36s %ld\n", got == expected[i] ? "ok  " : "FAIL", calls[i].name, (long)got);
        if (got != expected[i]) {
            fprintf(stderr, "FAIL %s: %ld, expected %ld\n", calls[i].name, (long)got, (long)expected[i]);
            ++failures;
        }
    }
    FreeLibrary(library);
    return failures ? 1 : 0;
}
