package org.vostrel.ble.bind;

import java.nio.ByteBuffer;

/**
 * The library's 24 exports as the typed layer calls them, whatever binds them: JNA on Java 17 to
 * 21 ({@code jna}), the foreign-function API on Java 22 and later ({@code ffm}); {@link
 * Libraries#binding()} chooses. Native memory is passed as addresses of direct buffers ({@link
 * #address}) that the caller keeps alive for the call; {@code size_t} values are {@code long}s,
 * and a {@code size_t} output is 8 bytes that the binding fills whole on every platform. Texts
 * cross as zero-terminated UTF-8.
 */
public interface Binding {
    /** {@code jna} or {@code ffm}. */
    String name();

    /** The address of a direct buffer's first byte, whatever its position. */
    long address(ByteBuffer direct);

    /** The native entry of a Java log sink, kept reachable for the life of the VM (a native thread may still enter it). */
    long logEntry(LogLine sink);

    /** A log line as the library hands it over; both texts are valid only during the call. */
    @FunctionalInterface
    interface LogLine {
        void log(byte level, String tag, String message);
    }

    /** {@code entry} 0: the library's own standard-error sink. */
    void setLogCallback(long entry);

    int getLibraryVersion();

    int checkBluetooth();

    int startBluetooth();

    int stopBluetooth();

    int startBLEAdvertisementWatcher(String filter, int inRangeDbm, int outOfRangeDbm, int samplingMs);

    int stopBLEAdvertisementWatcher();

    int getAdvertisement(long addressOut, long serviceUuids, long dataSections, long rssiOut, long localName);

    int getAdvertisementsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long recordCountOut);

    int connectToDevice(long address, byte cacheMode);

    int discoverServices(long address, byte cacheMode);

    int checkService(long address, String serviceUuid);

    int checkCharacteristic(long address, String serviceUuid, String characteristicUuid, int property);

    int getMaxPduSize(long address);

    int activateGATTSessionCallback(long address);

    int sendDisconnect(long address);

    int writeCharacteristic(long address, String serviceUuid, String characteristicUuid, long data, long dataLength);

    int readCharacteristic(long address, String serviceUuid, String characteristicUuid, long bufferSize, long buffer,
            long receivedLengthOut);

    int watchCharacteristicChanges(long address, String serviceUuid, String characteristicUuid);

    int getEvent(long eventTypeOut, long bufferSize, long buffer, long messageLengthOut);

    int getEventsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut);

    int getErrorEvent(long eventTypeOut, long bufferSize, long buffer, long messageLengthOut);

    int getErrorEventsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut);

    void closeNative();
}
