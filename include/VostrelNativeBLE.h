/*
 * VostrelNativeBLE: Bluetooth Low Energy for a host that binds C functions by
 * name. Every export is synchronous, returns a small signed result code (or
 * nothing) and never lets a failure escape. Events that happen on their own
 * (notifications, session changes, the scanner's stop, caught failures) are
 * queued inside the library and polled by the host.
 *
 * Byte layouts handed to the host are little-endian and packed.
 */
#ifndef VOSTREL_NATIVE_BLE_H
#define VOSTREL_NATIVE_BLE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VNB_CALL __cdecl
#if defined(VNB_BUILDING_LIBRARY)
#define VNB_API __declspec(dllexport)
#else
#define VNB_API __declspec(dllimport)
#endif
#else
#define VNB_CALL
#define VNB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's log sink. level: 0 failures, 1 notices, 2 milestones, 3 progress,
 * 4 traces with dumps. Both strings are valid only during the call. The sink
 * may be called on any thread, concurrently with itself. */
typedef void(VNB_CALL* LogCallback)(uint8_t level, const char* tag, const char* message);

/* A call made from inside the log sink, on the thread that logs, never
 * deadlocks against the step that thread is in. A call that would have to
 * wait for that very step answers VNB_BUSY at once instead: try it again once
 * the sink has returned, or from another thread. These answer it:
 *   sendDisconnect and connectToDevice for a device whose teardown the
 *     logging thread is running (at its "Service closed for device" line, say,
 *     for a teardown begun by sendDisconnect, closeNative or a lost link);
 *   writeCharacteristic to the characteristic the logging thread is writing.
 * closeNative from a sink skips such a device (its level-4 line gives the
 * code) and does not wait for the handler it was called from. Every other
 * export runs as it would on any thread. */
#define VNB_BUSY (-50)

/* The texts of getAdvertisement have no size parameters: buffers of the
 * sizes below receive any advertisement the platform can report.
 *
 * The largest is an extended advertisement: 1650 bytes of advertising data
 * (legacy advertising data and scan response together carry only 62). That
 * data is a run of structures of one length byte, one type byte and at most
 * 254 data bytes each.
 *   localName     the name is one structure: at most 254 bytes, each of which
 *                 may come back as the 3-byte U+FFFD, and the zero byte.
 *   serviceUuids  37 bytes per UUID. 16-bit UUID lists pack densest: six full
 *                 structures of 127 UUIDs and one of 56 fill the 1650 bytes,
 *                 818 UUIDs in all.
 *   dataSections  "Type: ", up to 3 digits, ", Data: ", the data and a line
 *                 feed per section, and the zero byte. Empty sections give the
 *                 most text: 825 sections of 2 bytes each, 18 bytes of text
 *                 each.
 * VNB_MAX_ADVERTISEMENT_RECORD is the largest record in a batch (818 UUIDs in
 * 7 sections holding the 1636 data bytes): a batch buffer at least this large
 * never drops a record. */
#define VNB_MAX_LOCAL_NAME_TEXT 763        /* 254 * 3 + 1 */
#define VNB_MAX_SERVICE_UUIDS_TEXT 30266   /* 818 * 37 */
#define VNB_MAX_DATA_SECTIONS_TEXT 14851   /* 825 * 18 + 1 */
#define VNB_MAX_ADVERTISEMENT_RECORD 31983 /* 25 + 818 * 37 + 7 * 8 + 1636 */

/* Every export, once, as X(result type, name, parameters). The declarations
 * below, the shared library's export tables (written at configure time) and
 * the binders of the tests and tools are all expanded from this list. An
 * export's body is in the *_exports.cpp file of the folder that its heading
 * here names. The list is laid out by hand, as a table. */
/* clang-format off */
#define VNB_EXPORT_LIST(X)                                                                                     \
    /* Logging and version: src/frame. getLibraryVersion: 0x02000000, always. */                               \
    X(void, setLogCallback, (LogCallback callback))                                                            \
    X(int32_t, getLibraryVersion, (void))                                                                      \
                                                                                                               \
    /* Radio, src/radio. checkBluetooth: 1 on, 0 unknown, -1 no Bluetooth radio, -2 off,                       \
     * -3 disabled, -100 a runtime failure was caught.                                                         \
     * start/stop: 1 allowed, 0 unspecified, -1 no radio, -2 denied by user,                                   \
     * -3 denied by system, -100 a runtime failure was caught. */                                              \
    X(int32_t, checkBluetooth, (void))                                                                         \
    X(int32_t, startBluetooth, (void))                                                                         \
    X(int32_t, stopBluetooth, (void))                                                                          \
                                                                                                               \
    /* Scanning, src/advertising.                                                                              \
     * startBLEAdvertisementWatcher: 2 started; 0, -1, -2, -3 the radio status                                 \
     *   (Bluetooth not on, nothing started); -100 a failure was caught while the                              \
     *   watcher was set up. `filter` is only logged.                                                          \
     * stopBLEAdvertisementWatcher: 3 no watcher, or its stop was requested (the                               \
     *   stop then arrives as a WatcherStopped or WatcherStoppedWithError event);                              \
     *   -100 a failure was caught.                                                                            \
     * getAdvertisement hands one advertisement over as texts, into buffers of                                 \
     *   the VNB_MAX_*_TEXT sizes above: 1 one record delivered, 0 none queued,                                \
     *   or a failure was caught (reported as an error event; that record is                                   \
     *   consumed).                                                                                            \
     * getAdvertisementsAsByteBuffer: 1 at least one record written, 0 none. Both                              \
     *   outputs are written (0 and 0 when nothing was delivered) except after a                               \
     *   caught failure; a NULL buffer or a size of 0 takes nothing. A record that                             \
     *   does not fit the space left stays queued for the next call; one larger                                \
     *   than the whole buffer is dropped (logged at level 1). */                                              \
    X(int32_t, startBLEAdvertisementWatcher,                                                                   \
      (const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm, int32_t samplingMs))                     \
    X(int32_t, stopBLEAdvertisementWatcher, (void))                                                            \
    X(int32_t, getAdvertisement,                                                                               \
      (uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi, char* localName))             \
    X(int32_t, getAdvertisementsAsByteBuffer,                                                                  \
      (uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten, int32_t* recordCount))                    \
                                                                                                               \
    /* Connection and GATT session: src/connection.                                                            \
     * connectToDevice: 3 connected, 2 already connected, 0/-1/-2/-3 the radio                                 \
     *   status (Bluetooth not on), -4 no such device, -5 no device id, -6 no GATT                             \
     *   session, -7 closeNative ran while it was connecting (what it opened is                                \
     *   closed again; nothing stays registered), -100 a failure was caught.                                   \
     * discoverServices: 1 done, -1 discovery failed (also when the device answers                             \
     *   with a status other than Success), -2 not connected, -3 no session,                                   \
     *   -100 a failure was caught.                                                                            \
     * checkService: 1 present, -1 absent, -2 not connected, -3 bad UUID text,                                 \
     *   -4 services not discovered, -100 a failure was caught.                                                \
     * checkCharacteristic: 1 present (with exactly `property` when it is > 0),                                \
     *   -1 the service has no characteristic with that UUID (logged at level 1),                              \
     *   -2 other properties, -3 not connected, -4 services not discovered, -5 no                              \
     *   such service (with duplicate service UUIDs the last one is used), -6 / -7                             \
     *   bad service / characteristic UUID text, -100 a failure was caught.                                    \
     * getMaxPduSize: the size, or -1 not connected. activateGATTSessionCallback:                              \
     *   1, or -1 not connected. sendDisconnect: 1 disconnected, -1 not connected                              \
     *   (also after waiting for another call that was disconnecting the same                                  \
     *   device: the device is no longer registered when it returns). All three                                \
     *   give -100 when a failure was caught. */                                                               \
    X(int32_t, connectToDevice, (uint64_t address, uint8_t cacheMode))                                         \
    X(int32_t, discoverServices, (uint64_t address, uint8_t cacheMode))                                        \
    X(int32_t, checkService, (uint64_t address, const char* serviceUuid))                                      \
    X(int32_t, checkCharacteristic,                                                                            \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid, int32_t property))           \
    X(int32_t, getMaxPduSize, (uint64_t address))                                                              \
    X(int32_t, activateGATTSessionCallback, (uint64_t address))                                                \
    X(int32_t, sendDisconnect, (uint64_t address))                                                             \
                                                                                                               \
    /* Characteristic data, src/characteristics. All three: -4 not connected, -5 bad                           \
     * service UUID text, -6 services not discovered, -7 no such service, -8 bad                               \
     * characteristic UUID text, -9 no such characteristic, -100 a failure was                                 \
     * caught; -1, -2, -3 the device answered Unreachable, ProtocolError,                                      \
     * AccessDenied.                                                                                           \
     * writeCharacteristic: 1 every chunk (MaxPduSize - 3 bytes) acknowledged,                                 \
     *   -10 properties not exactly Write, -11 PDU size below 4, -12 another                                   \
     *   status; data NULL with a length > 0 gives -100.                                                       \
     * readCharacteristic: 1 copied (receivedLength set), -10 properties not                                   \
     *   exactly Read, -11 another status, -12 the value does not fit; a NULL                                  \
     *   buffer (for a non-empty value) or NULL receivedLength gives -12 and                                   \
     *   nothing is written.                                                                                   \
     * watchCharacteristicChanges: 1 subscribed (each notification becomes a                                   \
     *   CharacteristicChanged event; watching twice gives two), -10 properties                                \
     *   not exactly Notify, -11 another descriptor status; on any failure after                               \
     *   the handler was added it is removed again. */                                                         \
    X(int32_t, writeCharacteristic,                                                                            \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid, const uint8_t* data,         \
       size_t dataLength))                                                                                     \
    X(int32_t, readCharacteristic,                                                                             \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid, size_t bufferSize,           \
       uint8_t* buffer, size_t* receivedLength))                                                               \
    X(int32_t, watchCharacteristicChanges,                                                                     \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid))                             \
                                                                                                               \
    /* Events, src/events: each message is int32 type, uint32 payload length, payload.                         \
     * getEvent: 1 one message delivered (type and length set; a buffer smaller                                \
     *   than the message comes back zeroed and the message is discarded), 0 none                              \
     *   queued (nothing written). getErrorEvent: always 0; a delivered error event                            \
     *   shows in its outputs, which are untouched when none was queued.                                       \
     * Batches: 1 at least one message written, 0 none (also after a failure                                   \
     *   caught in getEventsAsByteBuffer, when the outputs are not written).                                   \
     *   Otherwise bytesWritten and eventCount are always written (0 and 0 when                                \
     *   nothing was delivered); a NULL buffer or a size of 0 takes nothing. A                                 \
     *   message that does not fit the space left stays queued for the next call;                              \
     *   one larger than the whole buffer is dropped (logged at level 1). */                                   \
    X(int32_t, getEvent, (int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength))      \
    X(int32_t, getEventsAsByteBuffer,                                                                          \
      (size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount))                         \
    X(int32_t, getErrorEvent,                                                                                  \
      (int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength))                         \
    X(int32_t, getErrorEventsAsByteBuffer,                                                                     \
      (size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount))                         \
                                                                                                               \
    /* Shutdown, src/frame: closeNative disconnects every registered device, stops a                           \
     *   running scan (its handlers go at once; no WatcherStopped event follows),                              \
     *   and turns the runtime's notification handlers away. It then waits until                              \
     *   no handler still runs inside the library (one held in the host's log                                  \
     *   sink included): a handler waiting to push onto a full queue the host does                             \
     *   not drain is let go, the oldest queued message making room for it (a                                  \
     *   level-1 line counts them). Queued events stay otherwise. When it returns,                             \
     *   no runtime thread is inside the library or can enter it, so the host may                              \
     *   unload it. The wait lasts 5 s at most: a handler that has not returned                                \
     *   by then (a sink that never returns) is left running, closeNative logs a                               \
     *   level-0 line with their number, and the library must then stay loaded.                               \
     *   Called from the sink inside a handler, it waits for the other handlers                                \
     *   only. The library stays usable: an export that registers a handler                                    \
     *   (connect, watch, activate, start a scan) lets handlers in again. */                                   \
    X(void, closeNative, (void))
/* clang-format on */

#define VNB_DECLARE_EXPORT(result, name, parameters) VNB_API result VNB_CALL name parameters;
VNB_EXPORT_LIST(VNB_DECLARE_EXPORT)
#undef VNB_DECLARE_EXPORT

#ifdef __cplusplus
}
#endif

#endif
