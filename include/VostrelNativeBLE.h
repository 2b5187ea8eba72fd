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
 * here names. What each result code means is in VNB_RESULT_LIST below. The
 * list is laid out by hand, as a table. */
/* clang-format off */
#define VNB_EXPORT_LIST(X)                                                                                    \
    /* Logging and version: src/frame. */                                                                     \
    X(void, setLogCallback, (LogCallback callback))                                                           \
    X(int32_t, getLibraryVersion, (void))                                                                     \
                                                                                                              \
    /* Radio, src/radio. */                                                                                   \
    X(int32_t, checkBluetooth, (void))                                                                        \
    X(int32_t, startBluetooth, (void))                                                                        \
    X(int32_t, stopBluetooth, (void))                                                                         \
                                                                                                              \
    /* Scanning, src/advertising.                                                                             \
     * startBLEAdvertisementWatcher: with the radio not on, nothing is started.                               \
     *   `filter` is only logged.                                                                             \
     * stopBLEAdvertisementWatcher: the stop arrives as a WatcherStopped or                                   \
     *   WatcherStoppedWithError event.                                                                       \
     * getAdvertisement hands one advertisement over as texts, into buffers of                                \
     *   the VNB_MAX_*_TEXT sizes above; a caught failure is reported as an error                             \
     *   event and its record is consumed.                                                                    \
     * getAdvertisementsAsByteBuffer: both outputs are written (0 and 0 when                                  \
     *   nothing was delivered) except after a caught failure; a NULL buffer or a                             \
     *   size of 0 takes nothing. A record that does not fit the space left stays                             \
     *   queued for the next call; one larger than the whole buffer is dropped                                \
     *   (logged at level 1). */                                                                              \
    X(int32_t, startBLEAdvertisementWatcher,                                                                  \
      (const char* filter, int32_t inRangeDbm, int32_t outOfRangeDbm, int32_t samplingMs))                    \
    X(int32_t, stopBLEAdvertisementWatcher, (void))                                                           \
    X(int32_t, getAdvertisement,                                                                              \
      (uint64_t* address, char* serviceUuids, char* dataSections, int32_t* rssi, char* localName))            \
    X(int32_t, getAdvertisementsAsByteBuffer,                                                                 \
      (uint64_t bufferSize, uint8_t* buffer, uint64_t* bytesWritten, int32_t* recordCount))                   \
                                                                                                              \
    /* Connection and GATT session: src/connection.                                                           \
     * checkCharacteristic: with `property` > 0 the characteristic must have                                  \
     *   exactly those properties; with duplicate service UUIDs the last one is                               \
     *   used.                                                                                                \
     * getMaxPduSize: the size (>= 0), or a code of its list.                                                 \
     * sendDisconnect waits for another call that is disconnecting the same                                   \
     *   device; the device is no longer registered when it returns. */                                       \
    X(int32_t, connectToDevice, (uint64_t address, uint8_t cacheMode))                                        \
    X(int32_t, discoverServices, (uint64_t address, uint8_t cacheMode))                                       \
    X(int32_t, checkService, (uint64_t address, const char* serviceUuid))                                     \
    X(int32_t, checkCharacteristic,                                                                           \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid, int32_t property))          \
    X(int32_t, getMaxPduSize, (uint64_t address))                                                             \
    X(int32_t, activateGATTSessionCallback, (uint64_t address))                                               \
    X(int32_t, sendDisconnect, (uint64_t address))                                                            \
                                                                                                              \
    /* Characteristic data, src/characteristics.                                                              \
     * writeCharacteristic writes in chunks of MaxPduSize - 3 bytes; data NULL                                \
     *   with a length > 0 gives the caught failure.                                                          \
     * readCharacteristic: a NULL buffer (for a non-empty value) or NULL                                      \
     *   receivedLength gives BufferTooSmall and nothing is written.                                          \
     * watchCharacteristicChanges: each notification becomes a                                                \
     *   CharacteristicChanged event (watching twice gives two); on any failure                               \
     *   after the handler was added it is removed again. */                                                  \
    X(int32_t, writeCharacteristic,                                                                           \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid, const uint8_t* data,        \
       size_t dataLength))                                                                                    \
    X(int32_t, readCharacteristic,                                                                            \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid, size_t bufferSize,          \
       uint8_t* buffer, size_t* receivedLength))                                                              \
    X(int32_t, watchCharacteristicChanges,                                                                    \
      (uint64_t address, const char* serviceUuid, const char* characteristicUuid))                            \
                                                                                                              \
    /* Events, src/events: each message is int32 type, uint32 payload length, payload.                        \
     * getEvent: a delivered message sets type and length; a buffer smaller than                              \
     *   the message comes back zeroed and the message is discarded. With none                                \
     *   queued nothing is written. getErrorEvent: a delivered error event shows                              \
     *   in its outputs, which are untouched when none was queued.                                            \
     * Batches: bytesWritten and eventCount are always written (0 and 0 when                                  \
     *   nothing was delivered), except after a failure caught in                                             \
     *   getEventsAsByteBuffer; a NULL buffer or a size of 0 takes nothing. A                                 \
     *   message that does not fit the space left stays queued for the next call;                             \
     *   one larger than the whole buffer is dropped (logged at level 1). */                                  \
    X(int32_t, getEvent, (int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength))     \
    X(int32_t, getEventsAsByteBuffer,                                                                         \
      (size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount))                        \
    X(int32_t, getErrorEvent,                                                                                 \
      (int32_t* eventType, size_t bufferSize, uint8_t* buffer, size_t* messageLength))                        \
    X(int32_t, getErrorEventsAsByteBuffer,                                                                    \
      (size_t bufferSize, uint8_t* buffer, size_t* bytesWritten, int32_t* eventCount))                        \
                                                                                                              \
    /* Shutdown, src/library: closeNative disconnects every registered device, stops a                        \
     *   running scan (its handlers go at once; no WatcherStopped event follows),                             \
     *   and turns the runtime's notification handlers away. It then waits until                              \
     *   no handler still runs inside the library (one held in the host's log                                 \
     *   sink included): a handler waiting to push onto a full queue the host does                            \
     *   not drain is let go, the oldest queued message making room for it (a                                 \
     *   level-1 line counts them). Queued events stay otherwise. When it returns,                            \
     *   no runtime thread is inside the library or can enter it, so the host may                             \
     *   unload it. The wait lasts 5 s at most: a handler that has not returned                               \
     *   by then (a sink that never returns) is left running, closeNative logs a                              \
     *   level-0 line with their number, and the library must then stay loaded.                               \
     *   Called from the sink inside a handler, it waits for the other handlers                               \
     *   only. The library stays usable: an export that registers a handler                                   \
     *   (connect, watch, activate, start a scan) lets handlers in again. */                                  \
    X(void, closeNative, (void))

/* Every result an export returns, as R(export, name, value, meaning), in the
 * export list's order. The library returns them by these names, the
 * configure step checks the list's exports against the export list, and the
 * tests check the Java binding's result enums against it (NAME_IN_CAPITALS
 * there). Codes that several exports share are kept once, in the groups
 * first, which an export's rows take in. */
#define VNB_CAUGHT_FAILURE_RESULT(R, export)                                                                  \
    R(export, Failure, -100, "a failure was caught inside the library and reported as an error event")
/* A call from the log sink that would wait for its own thread's step (VNB_BUSY). */
#define VNB_BUSY_RESULT(R, export)                                                                            \
    R(export, Busy, -50, "called from the sink on a thread whose own step it would wait for: try again later")
#define VNB_RADIO_ACCESS_RESULTS(R, export)                                                                   \
    R(export, Allowed, 1, "the change was allowed")                                                           \
    R(export, Unspecified, 0, "the system gave no reason")                                                    \
    R(export, NoRadio, -1, "the machine has no Bluetooth radio")                                              \
    R(export, DeniedByUser, -2, "the user denied the change")                                                 \
    R(export, DeniedBySystem, -3, "the system denied the change")                                             \
    VNB_CAUGHT_FAILURE_RESULT(R, export)
/* The radio's status when it is not on; nothing was started. */
#define VNB_RADIO_NOT_ON_RESULTS(R, export)                                                                   \
    R(export, RadioUnknown, 0, "the radio is in an unknown state")                                            \
    R(export, NoRadio, -1, "the machine has no Bluetooth radio")                                              \
    R(export, RadioOff, -2, "the Bluetooth radio is off")                                                     \
    R(export, RadioDisabled, -3, "the Bluetooth radio is disabled")
/* Finding a characteristic and what the device answered. */
#define VNB_CHARACTERISTIC_ACCESS_RESULTS(R, export)                                                          \
    R(export, Unreachable, -1, "the device answered Unreachable")                                             \
    R(export, ProtocolError, -2, "the device answered ProtocolError")                                         \
    R(export, AccessDenied, -3, "the device answered AccessDenied")                                           \
    R(export, NotConnected, -4, "the device is not connected")                                                \
    R(export, BadServiceUuid, -5, "the service UUID text is not valid")                                       \
    R(export, NotDiscovered, -6, "the device's services have not been discovered")                            \
    R(export, NoService, -7, "no discovered service has the service UUID")                                    \
    R(export, BadCharacteristicUuid, -8, "the characteristic UUID text is not valid")                         \
    R(export, NoCharacteristic, -9, "the service has no characteristic with that UUID")
/* A batch export's results. */
#define VNB_BATCH_RESULTS(R, export)                                                                          \
    R(export, Written, 1, "at least one was written")                                                         \
    R(export, NoneWritten, 0, "nothing was written")

#define VNB_RESULT_LIST(R)                                                                                    \
    R(getLibraryVersion, Version, 0x02000000, "the library's version, always")                                \
                                                                                                              \
    R(checkBluetooth, On, 1, "the Bluetooth radio is on")                                                     \
    R(checkBluetooth, Unknown, 0, "the radio's state is unknown")                                             \
    R(checkBluetooth, NoRadio, -1, "the machine has no Bluetooth radio")                                      \
    R(checkBluetooth, Off, -2, "the Bluetooth radio is off")                                                  \
    R(checkBluetooth, Disabled, -3, "the Bluetooth radio is disabled")                                        \
    VNB_CAUGHT_FAILURE_RESULT(R, checkBluetooth)                                                              \
    VNB_RADIO_ACCESS_RESULTS(R, startBluetooth)                                                               \
    VNB_RADIO_ACCESS_RESULTS(R, stopBluetooth)                                                                \
                                                                                                              \
    R(startBLEAdvertisementWatcher, Started, 2, "the watcher has started")                                    \
    VNB_RADIO_NOT_ON_RESULTS(R, startBLEAdvertisementWatcher)                                                 \
    VNB_CAUGHT_FAILURE_RESULT(R, startBLEAdvertisementWatcher)                                                \
    R(stopBLEAdvertisementWatcher, Stopped, 3, "no watcher was running, or its stop was requested")           \
    VNB_CAUGHT_FAILURE_RESULT(R, stopBLEAdvertisementWatcher)                                                 \
    R(getAdvertisement, Delivered, 1, "one record was delivered")                                             \
    R(getAdvertisement, NoneDelivered, 0, "none was queued, or a failure was caught")                         \
    VNB_BATCH_RESULTS(R, getAdvertisementsAsByteBuffer)                                                       \
                                                                                                              \
    R(connectToDevice, Connected, 3, "connected; the device is registered")                                   \
    R(connectToDevice, AlreadyConnected, 2, "the device was already registered; nothing was done")            \
    VNB_RADIO_NOT_ON_RESULTS(R, connectToDevice)                                                              \
    R(connectToDevice, NoDevice, -4, "the system knows no device with this address")                          \
    R(connectToDevice, NoDeviceId, -5, "the device has no Bluetooth device id")                               \
    R(connectToDevice, NoSession, -6, "no GATT session could be opened")                                      \
    R(connectToDevice, ClosedWhileConnecting, -7,                                                             \
      "closeNative ran while it was connecting: what it opened is closed again, nothing stays registered")    \
    VNB_BUSY_RESULT(R, connectToDevice)                                                                       \
    VNB_CAUGHT_FAILURE_RESULT(R, connectToDevice)                                                             \
    R(discoverServices, Discovered, 1, "the services and their characteristics were discovered")              \
    R(discoverServices, Failed, -1, "discovery failed, also when the device answered another status than Success") \
    R(discoverServices, NotConnected, -2, "the device is not connected")                                      \
    R(discoverServices, NoSession, -3, "the device has no GATT session")                                      \
    VNB_CAUGHT_FAILURE_RESULT(R, discoverServices)                                                            \
    R(checkService, Present, 1, "a discovered service has the UUID")                                          \
    R(checkService, Absent, -1, "no discovered service has the UUID")                                         \
    R(checkService, NotConnected, -2, "the device is not connected")                                          \
    R(checkService, BadServiceUuid, -3, "the service UUID text is not valid")                                 \
    R(checkService, NotDiscovered, -4, "the device's services have not been discovered")                      \
    VNB_CAUGHT_FAILURE_RESULT(R, checkService)                                                                \
    R(checkCharacteristic, Present, 1, "the service has the characteristic (with the properties asked for)")  \
    R(checkCharacteristic, NoCharacteristic, -1, "the service has no characteristic with that UUID (logged at level 1)") \
    R(checkCharacteristic, PropertiesDiffer, -2, "the characteristic has other properties")                   \
    R(checkCharacteristic, NotConnected, -3, "the device is not connected")                                   \
    R(checkCharacteristic, NotDiscovered, -4, "the device's services have not been discovered")               \
    R(checkCharacteristic, NoService, -5, "no discovered service has the service UUID")                       \
    R(checkCharacteristic, BadServiceUuid, -6, "the service UUID text is not valid")                          \
    R(checkCharacteristic, BadCharacteristicUuid, -7, "the characteristic UUID text is not valid")            \
    VNB_CAUGHT_FAILURE_RESULT(R, checkCharacteristic)                                                         \
    R(getMaxPduSize, NotConnected, -1, "the device is not connected")                                         \
    VNB_CAUGHT_FAILURE_RESULT(R, getMaxPduSize)                                                               \
    R(activateGATTSessionCallback, Activated, 1, "the session's changes are reported as events")              \
    R(activateGATTSessionCallback, NotConnected, -1, "the device is not connected")                           \
    VNB_CAUGHT_FAILURE_RESULT(R, activateGATTSessionCallback)                                                 \
    R(sendDisconnect, Disconnected, 1, "the device was disconnected and is no longer registered")             \
    R(sendDisconnect, NotConnected, -1, "the device is not connected (also when another call disconnected it)") \
    VNB_BUSY_RESULT(R, sendDisconnect)                                                                        \
    VNB_CAUGHT_FAILURE_RESULT(R, sendDisconnect)                                                              \
                                                                                                              \
    R(writeCharacteristic, Written, 1, "every chunk was acknowledged")                                        \
    VNB_CHARACTERISTIC_ACCESS_RESULTS(R, writeCharacteristic)                                                 \
    R(writeCharacteristic, NotWritable, -10, "the characteristic's properties are not exactly Write")         \
    R(writeCharacteristic, PduTooSmall, -11, "the session's PDU size is below 4")                             \
    R(writeCharacteristic, OtherStatus, -12, "a chunk's write completed with another status")                 \
    VNB_BUSY_RESULT(R, writeCharacteristic)                                                                   \
    VNB_CAUGHT_FAILURE_RESULT(R, writeCharacteristic)                                                         \
    R(readCharacteristic, Read, 1, "the value was read and copied (receivedLength set)")                      \
    VNB_CHARACTERISTIC_ACCESS_RESULTS(R, readCharacteristic)                                                  \
    R(readCharacteristic, NotReadable, -10, "the characteristic's properties are not exactly Read")           \
    R(readCharacteristic, OtherStatus, -11, "the read completed with another status")                         \
    R(readCharacteristic, BufferTooSmall, -12, "the value does not fit the buffer")                           \
    VNB_CAUGHT_FAILURE_RESULT(R, readCharacteristic)                                                          \
    R(watchCharacteristicChanges, Watching, 1, "subscribed: notifications become events")                     \
    VNB_CHARACTERISTIC_ACCESS_RESULTS(R, watchCharacteristicChanges)                                          \
    R(watchCharacteristicChanges, NotNotifiable, -10, "the characteristic's properties are not exactly Notify") \
    R(watchCharacteristicChanges, OtherStatus, -11, "the descriptor write completed with another status")     \
    VNB_CAUGHT_FAILURE_RESULT(R, watchCharacteristicChanges)                                                  \
                                                                                                              \
    R(getEvent, Delivered, 1, "one message was delivered")                                                    \
    R(getEvent, NoneQueued, 0, "none was queued")                                                             \
    R(getEventsAsByteBuffer, Written, 1, "at least one message was written")                                  \
    R(getEventsAsByteBuffer, NoneWritten, 0, "none was written, also after a caught failure")                 \
    R(getErrorEvent, Always, 0, "always: the outputs tell whether an error event was delivered")              \
    VNB_BATCH_RESULTS(R, getErrorEventsAsByteBuffer)
/* clang-format on */

#define VNB_DECLARE_EXPORT(result, name, parameters) VNB_API result VNB_CALL name parameters;
VNB_EXPORT_LIST(VNB_DECLARE_EXPORT)
#undef VNB_DECLARE_EXPORT

#ifdef __cplusplus
}
#endif

#endif
