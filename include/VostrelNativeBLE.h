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
#  define VNB_CALL __cdecl
#  if defined(VNB_BUILDING_LIBRARY)
#    define VNB_API __declspec(dllexport)
#  else
#    define VNB_API __declspec(dllimport)
#  endif
#else
#  define VNB_CALL
#  define VNB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's log sink. level: 0 failures, 1 notices, 2 milestones, 3 progress,
 * 4 traces with dumps. Both strings are valid only during the call. The sink
 * may be called on any thread, concurrently with itself. */
typedef void(VNB_CALL* LogCallback)(uint8_t level, const char* tag, const char* message);

/* Logging and version */
VNB_API void VNB_CALL setLogCallback(LogCallback callback);
VNB_API int32_t VNB_CALL getLibraryVersion(void);

/* Radio: 1 on, 0 unknown, -1 no Bluetooth radio, -2 off, -3 disabled.
 * start/stop: 1 allowed, 0 unspecified, -1 no radio, -2 denied by user,
 * -3 denied by system, -100 a runtime failure was caught. */
VNB_API int32_t VNB_CALL checkBluetooth(void);
VNB_API int32_t VNB_CALL startBluetooth(void);
VNB_API int32_t VNB_CALL stopBluetooth(void);

/* Scanning */
VNB_API int32_t VNB_CALL startBLEAdvertisementWatcher(const char* filter, int32_t inRangeDbm,
                                                      int32_t outOfRangeDbm, int32_t samplingMs);
VNB_API int32_t VNB_CALL stopBLEAdvertisementWatcher(void);

/* One advertisement as texts. There are no size parameters: the caller sizes
 * the buffers for the largest texts an advertisement can produce:
 *   localName     VNB_MAX_LOCAL_NAME_TEXT bytes,
 *   serviceUuids  37 bytes per advertised UUID (VNB_MAX_SERVICE_UUIDS_TEXT covers
 *                 every UUID a legacy or extended advertisement can carry),
 *   dataSections  VNB_MAX_DATA_SECTIONS_TEXT bytes.
 * The bounds follow from the largest extended advertisement (1650 bytes of
 * advertising data in total). */
#define VNB_MAX_LOCAL_NAME_TEXT 1651
#define VNB_MAX_SERVICE_UUIDS_TEXT 3701
#define VNB_MAX_DATA_SECTIONS_TEXT 13201
VNB_API int32_t VNB_CALL getAdvertisement(uint64_t* address, char* serviceUuids, char* dataSections,
                                          int32_t* rssi, char* localName);
VNB_API int32_t VNB_CALL getAdvertisementsAsByteBuffer(uint64_t bufferSize, uint8_t* buffer,
                                                       uint64_t* bytesWritten, int32_t* recordCount);

/* Connection and GATT session */
VNB_API int32_t VNB_CALL connectToDevice(uint64_t address, uint8_t cacheMode);
VNB_API int32_t VNB_CALL discoverServices(uint64_t address, uint8_t cacheMode);
VNB_API int32_t VNB_CALL checkService(uint64_t address, const char* serviceUuid);
VNB_API int32_t VNB_CALL checkCharacteristic(uint64_t address, const char* serviceUuid,
                                             const char* characteristicUuid, int32_t property);
VNB_API int32_t VNB_CALL getMaxPduSize(uint64_t address);
VNB_API int32_t VNB_CALL activateGATTSessionCallback(uint64_t address);
VNB_API int32_t VNB_CALL sendDisconnect(uint64_t address);

/* Characteristic data */
VNB_API int32_t VNB_CALL writeCharacteristic(uint64_t address, const char* serviceUuid,
                                             const char* characteristicUuid, const uint8_t* data,
                                             size_t dataLength);
VNB_API int32_t VNB_CALL readCharacteristic(uint64_t address, const char* serviceUuid,
                                            const char* characteristicUuid, size_t bufferSize,
                                            uint8_t* buffer, size_t* receivedLength);
VNB_API int32_t VNB_CALL watchCharacteristicChanges(uint64_t address, const char* serviceUuid,
                                                    const char* characteristicUuid);

/* Events: each message is int32 type, uint32 payload length, payload. */
VNB_API int32_t VNB_CALL getEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer,
                                  size_t* messageLength);
VNB_API int32_t VNB_CALL getEventsAsByteBuffer(size_t bufferSize, uint8_t* buffer, size_t* bytesWritten,
                                               int32_t* eventCount);
VNB_API int32_t VNB_CALL getErrorEvent(int32_t* eventType, size_t bufferSize, uint8_t* buffer,
                                       size_t* messageLength);
VNB_API int32_t VNB_CALL getErrorEventsAsByteBuffer(size_t bufferSize, uint8_t* buffer,
                                                    size_t* bytesWritten, int32_t* eventCount);

/* Shutdown: disconnects every registered device; the library stays usable. */
VNB_API void VNB_CALL closeNative(void);

#ifdef __cplusplus
}
#endif

#endif
