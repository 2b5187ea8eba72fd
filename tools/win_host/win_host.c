/*
 * A small Windows host: loads one deliverable by its DLL name, binds every
 * export by name with GetProcAddress (as the JVM binding does) and walks a
 * short road against the simulated runtime's default world: version, log
 * callback, radio check, a runtime failure caught and reported, a short
 * scan, connect, read, disconnect.
 *
 * Usage: win_host <dll name>     e.g. win_host VostrelNativeBLEx86.dll
 * Exit code 0 when every step gave what the road expects; otherwise 1, with
 * the failing step on standard error.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "VostrelNativeBLE.h"
#include "host_expect.h"

/* From the simulated runtime's control API (VostrelRuntimeSim.dll). */
typedef int(__cdecl* InjectFaultFn)(const char*, int, int32_t, int, int);

#define WIN_HOST_NAME(result, name, parameters) #name,
static const char* const exportNames[] = {VNB_EXPORT_LIST(WIN_HOST_NAME)};
#undef WIN_HOST_NAME
static const int exportCount = (int)(sizeof exportNames / sizeof exportNames[0]);

/* "Pulse HR-7" of the default world, with its battery service. */
static const uint64_t pulseAddress = 0x0000C47F510A3E21ull;
static const char* const batteryService = "0000180f-0000-1000-8000-00805f9b34fb";
static const char* const batteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";

static volatile LONG logLines;

static void VNB_CALL countLogLine(uint8_t level, const char* tag, const char* message) {
    (void)level;
    (void)message;
    if (tag && strncmp(tag, "NATIVE:", 7) == 0) InterlockedIncrement(&logLines);
}

static HMODULE library;

static void (*bindFrom(HMODULE module, const char* name))(void) {
    FARPROC p = GetProcAddress(module, name);
    /* Through a generic function type: the binding chooses the real one. */
    return (void (*)(void))p;
}
static void (*bindExport(const char* name))(void) { return bindFrom(library, name); }

/* Every export, bound by name. */
static struct {
#define WIN_HOST_SLOT(result, name, parameters) result(VNB_CALL* name) parameters;
    VNB_EXPORT_LIST(WIN_HOST_SLOT)
#undef WIN_HOST_SLOT
} vnb;

/* Polls single advertisements until one from `address` arrives, for at most
 * ten seconds (the device advertises about ten times a second). */
static int sawAdvertisementFrom(uint64_t address) {
    static char serviceUuids[VNB_MAX_SERVICE_UUIDS_TEXT];
    static char dataSections[VNB_MAX_DATA_SECTIONS_TEXT];
    static char localName[VNB_MAX_LOCAL_NAME_TEXT];
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint64_t from = 0;
        int32_t rssi = 0;
        while (vnb.getAdvertisement(&from, serviceUuids, dataSections, &rssi, localName) == 1) {
            if (from == address) {
                printf("     advertisement from %016llX \"%s\" rssi %d\n", (unsigned long long)from, localName,
                       (int)rssi);
                return 1;
            }
        }
        Sleep(10);
    }
    return 0;
}

/* Every name of the list resolves, and is kept. */
static int bindTheExports(void) {
    int bound = 0;
    for (int i = 0; i < exportCount; ++i) {
        if (bindExport(exportNames[i]))
            ++bound;
        else
            fprintf(stderr, "     export %s not found by name\n", exportNames[i]);
    }
    expectEqual("GetProcAddress of every export's name", bound, exportCount);
    if (bound != exportCount) return 0;
        /* Through a generic function type: each slot's own type is the binding's. */
#define WIN_HOST_BIND(result, name, parameters) vnb.name = (result(VNB_CALL*) parameters)bindExport(#name);
    VNB_EXPORT_LIST(WIN_HOST_BIND)
#undef WIN_HOST_BIND
    return 1;
}

/* A failure raised inside the runtime's DLL is caught inside the library's
 * DLL: the exception crosses from one module into the other. */
static void runtimeFailureIsCaughtAndReported(void) {
    HMODULE runtime = GetModuleHandleA("VostrelRuntimeSim.dll");
    InjectFaultFn injectFault = runtime ? (InjectFaultFn)bindFrom(runtime, "vsim_inject_fault") : NULL;
    expectEqual("the runtime's control API is found", injectFault != NULL, 1);
    if (!injectFault) return;
    expectEqual("vsim_inject_fault(Radio.Kind)", injectFault("Radio.Kind", 0, (int32_t)0x80004005u, 0, 1), 0);
    expectEqual("checkBluetooth with the radio failing", vnb.checkBluetooth(), -100);
    int32_t errorType = 0;
    uint8_t message[256];
    size_t messageLength = 0;
    vnb.getErrorEvent(&errorType, sizeof message, message, &messageLength);
    expectEqual("the failure's error event", errorType, -2);
    if (errorType == -2 && messageLength > 8 && messageLength <= sizeof message)
        printf("     error event: %s\n", (const char*)message + 8);
    expectEqual("checkBluetooth once the fault is spent", vnb.checkBluetooth(), 1);
}

static void scan(void) {
    expectEqual("startBLEAdvertisementWatcher", vnb.startBLEAdvertisementWatcher("win_host", -127, -128, 0), 2);
    expectEqual("its log lines reach the host's callback", logLines > 0, 1);
    expectEqual("advertisement of Pulse HR-7 received", sawAdvertisementFrom(pulseAddress), 1);
    expectEqual("stopBLEAdvertisementWatcher", vnb.stopBLEAdvertisementWatcher(), 3);
}

static void connectReadDisconnect(void) {
    expectEqual("connectToDevice", vnb.connectToDevice(pulseAddress, 0), 3);
    uint8_t value[32];
    size_t received = 0;
    expectEqual("readCharacteristic (Battery Level)",
                vnb.readCharacteristic(pulseAddress, batteryService, batteryLevel, sizeof value, value, &received), 1);
    expectEqual("Battery Level is one byte", (long long)received, 1);
    if (received == 1) printf("     battery level %u%%\n", (unsigned)value[0]);
    expectEqual("sendDisconnect", vnb.sendDisconnect(pulseAddress), 1);
    expectEqual("sendDisconnect again (no longer registered)", vnb.sendDisconnect(pulseAddress), -1);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <dll name>\n", argv[0]);
        return 2;
    }
    library = LoadLibraryA(argv[1]);
    if (!library) {
        fprintf(stderr, "FAIL LoadLibrary(%s): error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    printf("ok   LoadLibrary(%s)\n", argv[1]);
    if (!bindTheExports()) return 1;

    expectEqual("getLibraryVersion", vnb.getLibraryVersion(), 33554432);
    vnb.setLogCallback(countLogLine);
    expectEqual("checkBluetooth", vnb.checkBluetooth(), 1);
    runtimeFailureIsCaughtAndReported();
    scan();
    connectReadDisconnect();
    vnb.closeNative();
    vnb.setLogCallback(NULL);

    if (failures) {
        fprintf(stderr, "%d step(s) failed\n", failures);
        return 1;
    }
    printf("the road is walked: every step as expected\n");
    return 0;
}
