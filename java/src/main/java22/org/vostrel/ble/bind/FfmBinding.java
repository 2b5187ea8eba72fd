package org.vostrel.ble.bind;

import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_BYTE;
import static java.lang.foreign.ValueLayout.JAVA_INT;
import static java.lang.foreign.ValueLayout.JAVA_LONG;

import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemoryLayout;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The exports through the foreign-function API (Java 22 and later). Every pointer and
 * {@code size_t} crosses as a 64-bit integer (their width and class on the 64-bit platforms this
 * API runs on), so a call allocates nothing; texts are copied into a confined arena for the call.
 * The handles are constants, so that a polling loop's calls compile to direct calls.
 */
final class FfmBinding implements Binding {
    private static final Linker LINKER = Linker.nativeLinker();
    private static final SymbolLookup LIBRARY = open(Libraries.libraryLocation());

    private static SymbolLookup open(String location) {
        return location.contains("/") || location.contains("\\")
                ? SymbolLookup.libraryLookup(Path.of(location), Arena.global())
                : SymbolLookup.libraryLookup(location, Arena.global());
    }

    private static MethodHandle export(String name, MemoryLayout result, MemoryLayout... arguments) {
        FunctionDescriptor descriptor = result == null ? FunctionDescriptor.ofVoid(arguments)
                : FunctionDescriptor.of(result, arguments);
        return LINKER.downcallHandle(LIBRARY.find(name).orElseThrow(
                () -> new NativeLoadException("the library has no export " + name)), descriptor);
    }

    private static final MethodHandle SET_LOG_CALLBACK = export("setLogCallback", null, JAVA_LONG);
    private static final MethodHandle GET_LIBRARY_VERSION = export("getLibraryVersion", JAVA_INT);
    private static final MethodHandle CHECK_BLUETOOTH = export("checkBluetooth", JAVA_INT);
    private static final MethodHandle START_BLUETOOTH = export("startBluetooth", JAVA_INT);
    private static final MethodHandle STOP_BLUETOOTH = export("stopBluetooth", JAVA_INT);
    private static final MethodHandle START_WATCHER = export("startBLEAdvertisementWatcher", JAVA_INT, JAVA_LONG,
            JAVA_INT, JAVA_INT, JAVA_INT);
    private static final MethodHandle STOP_WATCHER = export("stopBLEAdvertisementWatcher", JAVA_INT);
    private static final MethodHandle GET_ADVERTISEMENT = export("getAdvertisement", JAVA_INT, JAVA_LONG, JAVA_LONG,
            JAVA_LONG, JAVA_LONG, JAVA_LONG);
    private static final MethodHandle GET_ADVERTISEMENTS = export("getAdvertisementsAsByteBuffer", JAVA_INT, JAVA_LONG,
            JAVA_LONG, JAVA_LONG, JAVA_LONG);
    private static final MethodHandle CONNECT = export("connectToDevice", JAVA_INT, JAVA_LONG, JAVA_BYTE);
    private static final MethodHandle DISCOVER = export("discoverServices", JAVA_INT, JAVA_LONG, JAVA_BYTE);
    private static final MethodHandle CHECK_SERVICE = export("checkService", JAVA_INT, JAVA_LONG, JAVA_LONG);
    private static final MethodHandle CHECK_CHARACTERISTIC = export("checkCharacteristic", JAVA_INT, JAVA_LONG,
            JAVA_LONG, JAVA_LONG, JAVA_INT);
    private static final MethodHandle GET_MAX_PDU_SIZE = export("getMaxPduSize", JAVA_INT, JAVA_LONG);
    private static final MethodHandle WATCH_SESSION = export("activateGATTSessionCallback", JAVA_INT, JAVA_LONG);
    private static final MethodHandle DISCONNECT = export("sendDisconnect", JAVA_INT, JAVA_LONG);
    private static final MethodHandle WRITE = export("writeCharacteristic", JAVA_INT, JAVA_LONG, JAVA_LONG, JAVA_LONG,
            JAVA_LONG, JAVA_LONG);
    private static final MethodHandle READ = export("readCharacteristic", JAVA_INT, JAVA_LONG, JAVA_LONG, JAVA_LONG,
            JAVA_LONG, JAVA_LONG, JAVA_LONG);
    private static final MethodHandle WATCH = export("watchCharacteristicChanges", JAVA_INT, JAVA_LONG, JAVA_LONG,
            JAVA_LONG);
    private static final MethodHandle GET_EVENT = export("getEvent", JAVA_INT, JAVA_LONG, JAVA_LONG, JAVA_LONG,
            JAVA_LONG);
    private static final MethodHandle GET_EVENTS = export("getEventsAsByteBuffer", JAVA_INT, JAVA_LONG, JAVA_LONG,
            JAVA_LONG, JAVA_LONG);
    private static final MethodHandle GET_ERROR_EVENT = export("getErrorEvent", JAVA_INT, JAVA_LONG, JAVA_LONG,
            JAVA_LONG, JAVA_LONG);
    private static final MethodHandle GET_ERROR_EVENTS = export("getErrorEventsAsByteBuffer", JAVA_INT, JAVA_LONG,
            JAVA_LONG, JAVA_LONG, JAVA_LONG);
    private static final MethodHandle CLOSE_NATIVE = export("closeNative", null);

    private static final MethodHandle LOG_LINE;

    static {
        try {
            LOG_LINE = MethodHandles.lookup().findStatic(FfmBinding.class, "logLine", MethodType.methodType(void.class,
                    LogLine.class, byte.class, MemorySegment.class, MemorySegment.class));
        } catch (ReflectiveOperationException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    /* Every entry ever made stays reachable (its arena is the global one): a native thread may enter an old one. */
    private final List<MemorySegment> entries = new ArrayList<>();

    FfmBinding() {
        if (ADDRESS.byteSize() != 8) throw new UnsupportedOperationException("64-bit VMs only");
    }

    @Override
    public String name() {
        return "ffm";
    }

    @Override
    public long address(ByteBuffer direct) {
        // A segment of a buffer starts at the buffer's position.
        return MemorySegment.ofBuffer(direct).address() - direct.position();
    }

    @Override
    public synchronized long logEntry(LogLine sink) {
        MemorySegment entry = LINKER.upcallStub(MethodHandles.insertArguments(LOG_LINE, 0, sink),
                FunctionDescriptor.ofVoid(JAVA_BYTE, ADDRESS, ADDRESS), Arena.global());
        entries.add(entry);
        return entry.address();
    }

    /* True on the threads that entered a sink: a native thread is named once, as JNA names it. */
    private static final ThreadLocal<Boolean> ENTERED = new ThreadLocal<>();

    private static void logLine(LogLine sink, byte level, MemorySegment tag, MemorySegment message) {
        if (ENTERED.get() == null) {
            ENTERED.set(Boolean.TRUE);
            // The VM attaches a native thread that enters Java (as a daemon) under a generic name.
            Thread self = Thread.currentThread();
            if (self.getName().startsWith("Thread-")) self.setName("vostrel-native");
        }
        sink.log(level, text(tag), text(message));
    }

    private static String text(MemorySegment zeroTerminated) {
        return zeroTerminated.address() == 0 ? "" : zeroTerminated.reinterpret(Long.MAX_VALUE).getString(0);
    }

    /** A failure of the call machinery itself; the exports never throw. */
    private static RuntimeException failed(Throwable t) {
        if (t instanceof RuntimeException r) return r;
        if (t instanceof Error e) throw e;
        return new IllegalStateException(t);
    }

    @Override
    public void setLogCallback(long entry) {
        try {
            SET_LOG_CALLBACK.invokeExact(entry);
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    /** An export that takes texts: they live in a confined arena for the call. */
    @FunctionalInterface
    private interface WithTexts {
        int call(Arena texts) throws Throwable;
    }

    private static int withTexts(WithTexts export) {
        try (Arena texts = Arena.ofConfined()) {
            return export.call(texts);
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    private static long text(Arena texts, String value) {
        return texts.allocateFrom(value).address();
    }

    private static int call(MethodHandle export, long address, byte cacheMode) {
        try {
            return (int) export.invokeExact(address, cacheMode);
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    private static int call(MethodHandle export) {
        try {
            return (int) export.invokeExact();
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    private static int call(MethodHandle export, long address) {
        try {
            return (int) export.invokeExact(address);
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    private static int call(MethodHandle export, long a, long b, long c, long d) {
        try {
            return (int) export.invokeExact(a, b, c, d);
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    @Override
    public int getLibraryVersion() {
        return call(GET_LIBRARY_VERSION);
    }

    @Override
    public int checkBluetooth() {
        return call(CHECK_BLUETOOTH);
    }

    @Override
    public int startBluetooth() {
        return call(START_BLUETOOTH);
    }

    @Override
    public int stopBluetooth() {
        return call(STOP_BLUETOOTH);
    }

    @Override
    public int startBLEAdvertisementWatcher(String filter, int inRangeDbm, int outOfRangeDbm, int samplingMs) {
        return withTexts(t -> (int) START_WATCHER.invokeExact(text(t, filter), inRangeDbm, outOfRangeDbm, samplingMs));
    }

    @Override
    public int stopBLEAdvertisementWatcher() {
        return call(STOP_WATCHER);
    }

    @Override
    public int getAdvertisement(long addressOut, long serviceUuids, long dataSections, long rssiOut, long localName) {
        try {
            return (int) GET_ADVERTISEMENT.invokeExact(addressOut, serviceUuids, dataSections, rssiOut, localName);
        } catch (Throwable t) {
            throw failed(t);
        }
    }

    @Override
    public int getAdvertisementsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long recordCountOut) {
        return call(GET_ADVERTISEMENTS, bufferSize, buffer, bytesWrittenOut, recordCountOut);
    }

    @Override
    public int connectToDevice(long address, byte cacheMode) {
        return call(CONNECT, address, cacheMode);
    }

    @Override
    public int discoverServices(long address, byte cacheMode) {
        return call(DISCOVER, address, cacheMode);
    }

    @Override
    public int checkService(long address, String serviceUuid) {
        return withTexts(t -> (int) CHECK_SERVICE.invokeExact(address, text(t, serviceUuid)));
    }

    @Override
    public int checkCharacteristic(long address, String serviceUuid, String characteristicUuid, int property) {
        return withTexts(t -> (int) CHECK_CHARACTERISTIC.invokeExact(address, text(t, serviceUuid),
                text(t, characteristicUuid), property));
    }

    @Override
    public int getMaxPduSize(long address) {
        return call(GET_MAX_PDU_SIZE, address);
    }

    @Override
    public int activateGATTSessionCallback(long address) {
        return call(WATCH_SESSION, address);
    }

    @Override
    public int sendDisconnect(long address) {
        return call(DISCONNECT, address);
    }

    @Override
    public int writeCharacteristic(long address, String serviceUuid, String characteristicUuid, long data,
            long dataLength) {
        return withTexts(t -> (int) WRITE.invokeExact(address, text(t, serviceUuid), text(t, characteristicUuid), data,
                dataLength));
    }

    @Override
    public int readCharacteristic(long address, String serviceUuid, String characteristicUuid, long bufferSize,
            long buffer, long receivedLengthOut) {
        return withTexts(t -> (int) READ.invokeExact(address, text(t, serviceUuid), text(t, characteristicUuid),
                bufferSize, buffer, receivedLengthOut));
    }

    @Override
    public int watchCharacteristicChanges(long address, String serviceUuid, String characteristicUuid) {
        return withTexts(t -> (int) WATCH.invokeExact(address, text(t, serviceUuid), text(t, characteristicUuid)));
    }

    @Override
    public int getEvent(long eventTypeOut, long bufferSize, long buffer, long messageLengthOut) {
        return call(GET_EVENT, eventTypeOut, bufferSize, buffer, messageLengthOut);
    }

    @Override
    public int getEventsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut) {
        return call(GET_EVENTS, bufferSize, buffer, bytesWrittenOut, eventCountOut);
    }

    @Override
    public int getErrorEvent(long eventTypeOut, long bufferSize, long buffer, long messageLengthOut) {
        return call(GET_ERROR_EVENT, eventTypeOut, bufferSize, buffer, messageLengthOut);
    }

    @Override
    public int getErrorEventsAsByteBuffer(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut) {
        return call(GET_ERROR_EVENTS, bufferSize, buffer, bytesWrittenOut, eventCountOut);
    }

    @Override
    public void closeNative() {
        try {
            CLOSE_NATIVE.invokeExact();
        } catch (Throwable t) {
            throw failed(t);
        }
    }
}
