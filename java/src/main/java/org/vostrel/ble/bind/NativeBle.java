package org.vostrel.ble.bind;

import com.sun.jna.Callback;
import com.sun.jna.Library;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.IntByReference;
import com.sun.jna.ptr.LongByReference;

/**
 * The library's exports, bound by name with the widths of the C header: a 64-bit address is a
 * {@code long}, {@code int32_t} an {@code int}, {@code uint8_t} a {@code byte}, {@code size_t}
 * the pointer-sized {@link SizeT}, and every output a caller-owned by-reference of its exact
 * width. Texts cross as zero-terminated UTF-8 ({@link Libraries} sets the encoding).
 *
 * <p>This is the raw boundary: pointers passed here must be valid for what the export writes.
 * {@link org.vostrel.ble.Ble} wraps it so that Java callers never reach that contract.
 */
public interface NativeBle extends Library {

    /** The host's log sink: level 0 failures .. 4 traces; both texts are valid only during the call. */
    interface LogCallback extends Callback {
        void invoke(byte level, String tag, String message);
    }

    void setLogCallback(LogCallback callback);

    int getLibraryVersion();

    int checkBluetooth();

    int startBluetooth();

    int stopBluetooth();

    int startBLEAdvertisementWatcher(String filter, int inRangeDbm, int outOfRangeDbm, int samplingMs);

    int stopBLEAdvertisementWatcher();

    int getAdvertisement(LongByReference address, Pointer serviceUuids, Pointer dataSections,
            IntByReference rssi, Pointer localName);

    int getAdvertisementsAsByteBuffer(long bufferSize, Pointer buffer, LongByReference bytesWritten,
            IntByReference recordCount);

    int connectToDevice(long address, byte cacheMode);

    int discoverServices(long address, byte cacheMode);

    int checkService(long address, String serviceUuid);

    int checkCharacteristic(long address, String serviceUuid, String characteristicUuid, int property);

    int getMaxPduSize(long address);

    int activateGATTSessionCallback(long address);

    int sendDisconnect(long address);

    int writeCharacteristic(long address, String serviceUuid, String characteristicUuid, Pointer data,
            SizeT dataLength);

    int readCharacteristic(long address, String serviceUuid, String characteristicUuid, SizeT bufferSize,
            Pointer buffer, SizeTByReference receivedLength);

    int watchCharacteristicChanges(long address, String serviceUuid, String characteristicUuid);

    int getEvent(IntByReference eventType, SizeT bufferSize, Pointer buffer, SizeTByReference messageLength);

    int getEventsAsByteBuffer(SizeT bufferSize, Pointer buffer, SizeTByReference bytesWritten,
            IntByReference eventCount);

    int getErrorEvent(IntByReference eventType, SizeT bufferSize, Pointer buffer,
            SizeTByReference messageLength);

    int getErrorEventsAsByteBuffer(SizeT bufferSize, Pointer buffer, SizeTByReference bytesWritten,
            IntByReference eventCount);

    void closeNative();

    /** Every export name, in the order of the C header. */
    String[] EXPORT_NAMES = {
        "setLogCallback", "getLibraryVersion", "checkBluetooth", "startBluetooth", "stopBluetooth",
        "startBLEAdvertisementWatcher", "stopBLEAdvertisementWatcher", "getAdvertisement",
        "getAdvertisementsAsByteBuffer", "connectToDevice", "discoverServices", "checkService",
        "checkCharacteristic", "getMaxPduSize", "activateGATTSessionCallback", "sendDisconnect",
        "writeCharacteristic", "readCharacteristic", "watchCharacteristicChanges", "getEvent",
        "getEventsAsByteBuffer", "getErrorEvent", "getErrorEventsAsByteBuffer", "closeNative",
    };

    /*
     * The text sizes getAdvertisement needs and the largest advertisement record, as the C header
     * defines them (VNB_MAX_*); HeaderConstantsTest fails when the two differ.
     */
    /** Room for the local name text of any advertisement, with its zero byte. */
    int MAX_LOCAL_NAME_TEXT = 763;
    /** Room for the service UUID text of any advertisement, with its zero byte. */
    int MAX_SERVICE_UUIDS_TEXT = 30266;
    /** Room for the data sections text of any advertisement, with its zero byte. */
    int MAX_DATA_SECTIONS_TEXT = 14851;
    /** The largest advertisement record in a batch. */
    int MAX_ADVERTISEMENT_RECORD = 31983;
}
