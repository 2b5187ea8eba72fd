package org.vostrel.ble.bind;

import com.sun.jna.CallbackReference;
import com.sun.jna.CallbackThreadInitializer;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

/**
 * The exports through JNA: the polling ones by its direct mapping ({@link HotCalls}) on 64-bit
 * VMs, the rest, and all on a 32-bit VM, through the interface mapping ({@link NativeBle}).
 */
final class JnaBinding implements Binding {
    private final NativeBle lib;
    private final boolean direct = HotCalls.AVAILABLE;
    /* Every sink ever made stays reachable: a native thread may enter an old one just as it is replaced. */
    private final List<NativeBle.LogCallback> entries = new ArrayList<>();

    JnaBinding(NativeBle lib) {
        this.lib = lib;
    }

    @Override
    public String name() {
        return "jna";
    }

    @Override
    public long address(ByteBuffer direct) {
        return Pointer.nativeValue(Native.getDirectBufferPointer(direct));
    }

    @Override
    public synchronized long logEntry(LogLine sink) {
        NativeBle.LogCallback callback = sink::log;
        // Native threads that enter the sink become daemons, so that they never keep the VM from
        // exiting, and stay attached: attaching anew for every line would cost more than the line.
        Native.setCallbackThreadInitializer(callback, new CallbackThreadInitializer(true, false, "vostrel-native"));
        entries.add(callback);
        return Pointer.nativeValue(CallbackReference.getFunctionPointer(callback));
    }

    @Override
    public void setLogCallback(long entry) {
        lib.setLogCallback(entry == 0 ? null : entryFor(entry));
    }

    private synchronized NativeBle.LogCallback entryFor(long entry) {
        for (NativeBle.LogCallback callback : entries) {
            if (Pointer.nativeValue(CallbackReference.getFunctionPointer(callback)) == entry) return callback;
        }
        // A native function (the Java layer's own filtering sink): JNA passes it through as it is.
        return (NativeBle.LogCallback) CallbackReference.getCallback(NativeBle.LogCallback.class, new Pointer(entry));
    }

    @Override
    public int getLibraryVersion() {
        return lib.getLibraryVersion();
    }

    @Override
    public int checkBluetooth() {
        return lib.checkBluetooth();
    }

    @Override
    public int startBluetooth() {
        return lib.startBluetooth();
    }

    @Override
    public int stopBluetooth() {
        return lib.stopBluetooth();
    }

    @Override
    public int startBLEAdvertisementWatcher(String filter, int inRangeDbm, int outOfRangeDbm, int samplingMs) {
        return lib.startBLEAdvertisementWatcher(filter, inRangeDbm, outOfRangeDbm, samplingMs);
    }

    @Override
    public int stopBLEAdvertisementWatcher() {
        return lib.stopBLEAdvertisementWatcher();
    }

    @Override
    public int getAdvertisement(long addressOut, long serviceUuids, long dataSections, long rssiOut, long localName) {
        return lib.getAdvertisement(longAt(addressOut), new Pointer(serviceUuids), new Pointer(dataSections),
                intAt(rssiOut), new Pointer(localName));
    }

    @Override
    public int getAdvertisementsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long recordCountOut) {
        if (direct) {
            return HotCalls.getAdvertisementsAsByteBuffer(bufferSize, buffer, bytesWrittenOut, recordCountOut);
        }
        return lib.getAdvertisementsAsByteBuffer(bufferSize, new Pointer(buffer), longAt(bytesWrittenOut),
                intAt(recordCountOut));
    }

    @Override
    public int connectToDevice(long address, byte cacheMode) {
        return lib.connectToDevice(address, cacheMode);
    }

    @Override
    public int discoverServices(long address, byte cacheMode) {
        return lib.discoverServices(address, cacheMode);
    }

    @Override
    public int checkService(long address, String serviceUuid) {
        return lib.checkService(address, serviceUuid);
    }

    @Override
    public int checkCharacteristic(long address, String serviceUuid, String characteristicUuid, int property) {
        return lib.checkCharacteristic(address, serviceUuid, characteristicUuid, property);
    }

    @Override
    public int getMaxPduSize(long address) {
        return lib.getMaxPduSize(address);
    }

    @Override
    public int activateGATTSessionCallback(long address) {
        return lib.activateGATTSessionCallback(address);
    }

    @Override
    public int sendDisconnect(long address) {
        return lib.sendDisconnect(address);
    }

    @Override
    public int writeCharacteristic(long address, String serviceUuid, String characteristicUuid, long data,
            long dataLength) {
        return lib.writeCharacteristic(address, serviceUuid, characteristicUuid, new Pointer(data), new SizeT(dataLength));
    }

    @Override
    public int readCharacteristic(long address, String serviceUuid, String characteristicUuid, long bufferSize,
            long buffer, long receivedLengthOut) {
        SizeTByReference received = new SizeTByReference();
        int result = lib.readCharacteristic(address, serviceUuid, characteristicUuid, new SizeT(bufferSize),
                new Pointer(buffer), received);
        new Pointer(receivedLengthOut).setLong(0, received.getValue());
        return result;
    }

    @Override
    public int watchCharacteristicChanges(long address, String serviceUuid, String characteristicUuid) {
        return lib.watchCharacteristicChanges(address, serviceUuid, characteristicUuid);
    }

    @Override
    public int getEvent(long eventTypeOut, long bufferSize, long buffer, long messageLengthOut) {
        if (direct) return HotCalls.getEvent(eventTypeOut, bufferSize, buffer, messageLengthOut);
        SizeTByReference length = new SizeTByReference(0);
        int result = lib.getEvent(intAt(eventTypeOut), new SizeT(bufferSize), new Pointer(buffer), length);
        new Pointer(messageLengthOut).setLong(0, length.getValue());
        return result;
    }

    @Override
    public int getEventsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut) {
        if (direct) return HotCalls.getEventsAsByteBuffer(bufferSize, buffer, bytesWrittenOut, eventCountOut);
        SizeTByReference written = new SizeTByReference(0);
        int result = lib.getEventsAsByteBuffer(new SizeT(bufferSize), new Pointer(buffer), written, intAt(eventCountOut));
        new Pointer(bytesWrittenOut).setLong(0, written.getValue());
        return result;
    }

    @Override
    public int getErrorEvent(long eventTypeOut, long bufferSize, long buffer, long messageLengthOut) {
        if (direct) return HotCalls.getErrorEvent(eventTypeOut, bufferSize, buffer, messageLengthOut);
        SizeTByReference length = new SizeTByReference(new Pointer(messageLengthOut).getLong(0));
        int result = lib.getErrorEvent(intAt(eventTypeOut), new SizeT(bufferSize), new Pointer(buffer), length);
        new Pointer(messageLengthOut).setLong(0, length.getValue());
        return result;
    }

    @Override
    public int getErrorEventsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut) {
        if (direct) return HotCalls.getErrorEventsAsByteBuffer(bufferSize, buffer, bytesWrittenOut, eventCountOut);
        SizeTByReference written = new SizeTByReference(0);
        int result = lib.getErrorEventsAsByteBuffer(new SizeT(bufferSize), new Pointer(buffer), written,
                intAt(eventCountOut));
        new Pointer(bytesWrittenOut).setLong(0, written.getValue());
        return result;
    }

    @Override
    public void closeNative() {
        lib.closeNative();
    }

    /* The interface mapping's outputs over caller-owned memory at an address. */
    private static com.sun.jna.ptr.IntByReference intAt(long address) {
        com.sun.jna.ptr.IntByReference out = new com.sun.jna.ptr.IntByReference();
        out.setPointer(new Pointer(address));
        return out;
    }

    private static com.sun.jna.ptr.LongByReference longAt(long address) {
        com.sun.jna.ptr.LongByReference out = new com.sun.jna.ptr.LongByReference();
        out.setPointer(new Pointer(address));
        return out;
    }
}
