/*
 * The demo host: loads the library by name, binds its 24 exports by name (as
 * the JVM host does), and runs a sequence of steps against the simulated
 * world. Each step lives in its own file and registers itself with
 * DEMO_STEP(order, name, function); the steps run in increasing order:
 *   10 library  (demo_library_step.c: version, log sink)
 *   20 scan     (demo_scan.c)
 *   30 connect  (demo_connect.c)
 *   40 road     (demo_road.c: write, read, notifications)
 *   90 events   (demo_events.c: whatever events are still queued)
 * A step returns 0 to go on, anything else to stop the demo with that code.
 */
#ifndef VNB_DEMO_H
#define VNB_DEMO_H

#include <stddef.h>
#include <stdint.h>

#include "VostrelNativeBLE.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DemoLibrary {
    void* handle;
    void(VNB_CALL* setLogCallback)(LogCallback callback);
    int32_t(VNB_CALL* getLibraryVersion)(void);
    int32_t(VNB_CALL* checkBluetooth)(void);
    int32_t(VNB_CALL* startBluetooth)(void);
    int32_t(VNB_CALL* stopBluetooth)(void);
    int32_t(VNB_CALL* startBLEAdvertisementWatcher)(const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm,
                                                    int32_t samplingMs);
    int32_t(VNB_CALL* stopBLEAdvertisementWatcher)(void);
    int32_t(VNB_CALL* getAdvertisement)(uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi,
                                        char* localName);
    int32_t(VNB_CALL* getAdvertisementsAsByteBuffer)(uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten,
                                                     int32_t* recordCount);
    int32_t(VNB_CALL* connectToDevice)(uint64_t address, uint8_t cacheMode);
    int32_t(VNB_CALL* discoverServices)(uint64_t address, uint8_t cacheMode);
    int32_t(VNB_CALL* checkService)(uint64_t address, const char* serviceUuid);
    int32_t(VNB_CALL* checkCharacteristic)(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                                           int32_t property);
    int32_t(VNB_CALL* getMaxPduSize)(uint64_t address);
    int32_t(VNB_CALL* activateGATTSessionCallback)(uint64_t address);
    int32_t(VNB_CALL* sendDisconnect)(uint64_t address);
    int32_t(VNB_CALL* writeCharacteristic)(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                                           const uint8_t* data, size_t dataLength);
    int32_t(VNB_CALL* readCharacteristic)(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                                          size_t bufferSize, uint8_t* buffer, size_t* receivedLength);
    int32_t(VNB_CALL* watchCharacteristicChanges)(uint64_t address, const char* serviceUuid,
                                                  const char* characteristicUuid);
    int32_t(VNB_CALL* getEvent)(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength);
    int32_t(VNB_CALL* getEventsAsByteBuffer)(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                             int32_t* eventCount);
    int32_t(VNB_CALL* getErrorEvent)(int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength);
    int32_t(VNB_CALL* getErrorEventsAsByteBuffer)(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                                  int32_t* eventCount);
    void(VNB_CALL* closeNative)(void);
} DemoLibrary;

/* Loads the library at `path` and binds all 24 exports; 0 on success, else
 * prints why and returns -1. */
int demo_load_library(const char* path, DemoLibrary* library);
void demo_unload_library(DemoLibrary* library);

typedef int (*DemoStepFunction)(const DemoLibrary* library);
void demo_register_step(int order, const char* name, DemoStepFunction function);

#define DEMO_STEP(order, name, function)                                                      \
    __attribute__((constructor)) static void demo_register_##function(void) {                 \
        demo_register_step(order, name, function);                                             \
    }

/* Printing for steps: a headline, and one event message (header included)
 * in words. */
void demo_heading(const char* text);
void demo_print_event(const uint8_t* message, size_t length);
/* Drains both event queues and prints every message; returns how many. */
int demo_print_queued_events(const DemoLibrary* library);

/* The host's log sink: prints each line as "[level] tag: message". */
void VNB_CALL demo_log_sink(uint8_t level, const char* tag, const char* message);

#ifdef __cplusplus
}
#endif

#endif
