package org.vostrel.ble;

import com.sun.jna.CallbackThreadInitializer;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.ptr.IntByReference;
import com.sun.jna.ptr.LongByReference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Optional;
import org.vostrel.ble.bind.HotCalls;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.NativeBle;
import org.vostrel.ble.bind.SizeT;
import org.vostrel.ble.bind.SizeTByReference;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.CharacteristicCheck;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.DisconnectResult;
import org.vostrel.ble.results.DiscoverResult;
import org.vostrel.ble.results.RadioAccess;
import org.vostrel.ble.results.ReadResult;
import org.vostrel.ble.results.ServiceCheck;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.results.WatcherStop;
import org.vostrel.ble.results.WriteResult;
import org.vostrel.ble.wire.Advertisement;
import org.vostrel.ble.wire.EventMessage;

/**
 * The library for Java callers: every export with typed results, Java arguments and no way to
 * hand the library a pointer outside its contract. Texts that are null go over as empty texts
 * (so the library answers with its own code for invalid text); null or too-small buffers go over
 * as a valid pointer with the size they really have.
 *
 * <p>The library is one state per process, so there is one instance. Its methods may be called
 * from any thread; the batch methods need one {@link NativeBuffer} per calling thread.
 */
public final class Ble {
    /** The largest value a characteristic can hold. */
    public static final int MAX_VALUE_LENGTH = 512;

    private static volatile Ble instance;

    private final NativeBle lib;
    /*
     * Every log callback ever installed stays reachable for the life of the library: a native
     * thread may have read the old sink just before it was replaced and enter it afterwards.
     */
    private final List<NativeBle.LogCallback> installedSinks = new ArrayList<>();
    private boolean javaSinkInstalled;

    private Ble(NativeBle lib) {
        this.lib = lib;
        Runtime.getRuntime().addShutdownHook(new Thread(this::detachJavaSink, "vostrel-log-detach"));
    }

    /**
     * The library, loaded on first use ({@link Libraries} tells from where). A failure to load
     * throws {@link org.vostrel.ble.bind.NativeLoadException}; the next call tries again.
     */
    public static Ble get() {
        Ble ble = instance;
        if (ble != null) return ble;
        synchronized (Ble.class) {
            if (instance == null) instance = new Ble(Libraries.nativeBle());
            return instance;
        }
    }

    /** The raw binding, for callers that need the exports exactly as they are. */
    public NativeBle raw() {
        return lib;
    }

    public static String formatAddress(long address) {
        return String.format("%016X", address);
    }

    public int libraryVersion() {
        return lib.getLibraryVersion();
    }

    /**
     * Installs a Java log sink, or the library's own standard-error sink when {@code sink} is
     * null. A sink that throws loses only that line.
     */
    public synchronized void setLogSink(LogSink sink) {
        if (sink == null) {
            lib.setLogCallback(null);
            javaSinkInstalled = false;
            return;
        }
        NativeBle.LogCallback callback = (level, tag, message) -> {
            try {
                sink.log(Byte.toUnsignedInt(level), tag, message);
            } catch (RuntimeException | Error ignored) {
                // Nothing may unwind into the library's thread.
            }
        };
        // Native threads that enter the sink become daemons, so that they never keep the VM from
        // exiting, and stay attached: attaching anew for every line would cost more than the line.
        Native.setCallbackThreadInitializer(callback, new CallbackThreadInitializer(true, false, "vostrel-native"));
        installedSinks.add(callback);
        lib.setLogCallback(callback);
        javaSinkInstalled = true;
    }

    /*
     * At VM exit the library's own sink takes over again: notifications and their log lines go on
     * until the process ends, and they should not be entering a VM that is shutting down.
     */
    private synchronized void detachJavaSink() {
        if (javaSinkInstalled) setLogSink(null);
    }

    // Radio

    public AdapterStatus checkBluetooth() {
        return AdapterStatus.of(lib.checkBluetooth());
    }

    public RadioAccess startBluetooth() {
        return RadioAccess.of(lib.startBluetooth());
    }

    public RadioAccess stopBluetooth() {
        return RadioAccess.of(lib.stopBluetooth());
    }

    // Scanning

    /**
     * Starts the library's one advertisement watcher. It filters by signal strength only:
     * {@code inRangeDbm} and {@code outOfRangeDbm} are its thresholds (-127 and -128 let every
     * advertisement through) and {@code samplingMs} its sampling interval (0: every advertisement).
     * {@code filter} filters nothing: the library only writes it into its log. Filter by service,
     * name, manufacturer or signal strength with {@link ScanFilter} ({@link BleScanner} applies it).
     */
    public WatcherStart startScan(String filter, int inRangeDbm, int outOfRangeDbm, int samplingMs) {
        return WatcherStart.of(lib.startBLEAdvertisementWatcher(text(filter), inRangeDbm, outOfRangeDbm, samplingMs));
    }

    public WatcherStop stopScan() {
        return WatcherStop.of(lib.stopBLEAdvertisementWatcher());
    }

    /** One advertisement as texts, or empty when none was waiting. */
    public Optional<AdvertisementText> pollAdvertisementText() {
        LongByReference address = new LongByReference();
        IntByReference rssi = new IntByReference();
        Memory uuids = new Memory(NativeBle.MAX_SERVICE_UUIDS_TEXT);
        Memory sections = new Memory(NativeBle.MAX_DATA_SECTIONS_TEXT);
        Memory name = new Memory(NativeBle.MAX_LOCAL_NAME_TEXT);
        if (lib.getAdvertisement(address, uuids, sections, rssi, name) != 1) return Optional.empty();
        String uuidText = zeroTerminatedText(uuids);
        List<String> uuidList = uuidText.isEmpty() ? List.of() : Arrays.asList(uuidText.split(";"));
        return Optional.of(new AdvertisementText(address.getValue(), rssi.getValue(), zeroTerminatedText(name),
                uuidList, zeroTerminated(sections)));
    }

    /** Takes up to 1024 advertisements at once into {@code buffer} and reads them. */
    public List<Advertisement> pollAdvertisements(NativeBuffer buffer) {
        if (HotCalls.AVAILABLE) {
            if (HotCalls.getAdvertisementsAsByteBuffer(buffer.size(), buffer.pointer(), buffer.sizeOutput(),
                    buffer.countOutput()) != 1) return List.of();
            return Advertisement.parseBatch(buffer.view(buffer.size()), buffer.writtenSize(), buffer.writtenCount());
        }
        LongByReference written = new LongByReference();
        IntByReference count = new IntByReference();
        if (lib.getAdvertisementsAsByteBuffer(buffer.size(), buffer.pointer(), written, count) != 1) return List.of();
        return Advertisement.parseBatch(buffer.view(buffer.size()), written.getValue(), count.getValue());
    }

    // Connection

    public ConnectResult connect(long address, CacheMode cacheMode) {
        return ConnectResult.of(lib.connectToDevice(address, cacheMode.code()));
    }

    public DiscoverResult discoverServices(long address, CacheMode cacheMode) {
        return DiscoverResult.of(lib.discoverServices(address, cacheMode.code()));
    }

    public ServiceCheck checkService(long address, String serviceUuid) {
        return ServiceCheck.of(lib.checkService(address, text(serviceUuid)));
    }

    /** {@code properties} 0 or less checks presence only; otherwise the exact property set. */
    public CharacteristicCheck checkCharacteristic(long address, String serviceUuid, String characteristicUuid,
            int properties) {
        return CharacteristicCheck.of(
                lib.checkCharacteristic(address, text(serviceUuid), text(characteristicUuid), properties));
    }

    public MaxPduSize maxPduSize(long address) {
        return new MaxPduSize(lib.getMaxPduSize(address));
    }

    /** Reports session status and PDU size changes of the device as events from now on. */
    public SessionCallback watchSession(long address) {
        return SessionCallback.of(lib.activateGATTSessionCallback(address));
    }

    public DisconnectResult disconnect(long address) {
        return DisconnectResult.of(lib.sendDisconnect(address));
    }

    /** Disconnects every registered device; the library stays usable. */
    public void closeNative() {
        lib.closeNative();
    }

    // Characteristic data

    /** Writes the whole block, in chunks that fit the session; null writes nothing. */
    public WriteResult write(long address, String serviceUuid, String characteristicUuid, byte[] data) {
        byte[] bytes = data == null ? new byte[0] : data;
        Memory block = new Memory(Math.max(1, bytes.length));
        block.write(0, bytes, 0, bytes.length);
        return WriteResult.of(lib.writeCharacteristic(address, text(serviceUuid), text(characteristicUuid), block,
                new SizeT(bytes.length)));
    }

    public ReadOutcome read(long address, String serviceUuid, String characteristicUuid) {
        return read(address, serviceUuid, characteristicUuid, MAX_VALUE_LENGTH);
    }

    /** Reads into a buffer of {@code bufferSize} bytes; a value that does not fit gives BUFFER_TOO_SMALL. */
    public ReadOutcome read(long address, String serviceUuid, String characteristicUuid, int bufferSize) {
        int size = Math.max(0, bufferSize);
        Memory buffer = new Memory(Math.max(1, size));
        SizeTByReference received = new SizeTByReference();
        ReadResult result = ReadResult.of(lib.readCharacteristic(address, text(serviceUuid), text(characteristicUuid),
                new SizeT(size), buffer, received));
        byte[] value = result == ReadResult.READ ? buffer.getByteArray(0, (int) received.getValue()) : new byte[0];
        return new ReadOutcome(result, value);
    }

    public WatchResult watch(long address, String serviceUuid, String characteristicUuid) {
        return WatchResult.of(lib.watchCharacteristicChanges(address, text(serviceUuid), text(characteristicUuid)));
    }

    // Events

    /** The oldest event, or empty; a message larger than the buffer is discarded by the library and reported. */
    public Optional<EventMessage> pollEvent(NativeBuffer buffer) {
        if (HotCalls.AVAILABLE) {
            if (HotCalls.getEvent(buffer.countOutput(), buffer.size(), buffer.pointer(), buffer.sizeOutput()) != 1) {
                return Optional.empty();
            }
            return Optional.of(delivered(buffer.writtenCount(), buffer.writtenSize(), buffer));
        }
        IntByReference type = new IntByReference();
        SizeTByReference length = new SizeTByReference();
        if (lib.getEvent(type, new SizeT(buffer.size()), buffer.pointer(), length) != 1) return Optional.empty();
        return Optional.of(delivered(type.getValue(), length.getValue(), buffer));
    }

    /** The oldest error event, or empty. The export returns 0 either way: the outputs tell. */
    public Optional<EventMessage> pollErrorEvent(NativeBuffer buffer) {
        if (HotCalls.AVAILABLE) {
            buffer.clearOutputs();
            HotCalls.getErrorEvent(buffer.countOutput(), buffer.size(), buffer.pointer(), buffer.sizeOutput());
            if (buffer.writtenSize() == 0) return Optional.empty();
            return Optional.of(delivered(buffer.writtenCount(), buffer.writtenSize(), buffer));
        }
        IntByReference type = new IntByReference(0);
        SizeTByReference length = new SizeTByReference(0);
        lib.getErrorEvent(type, new SizeT(buffer.size()), buffer.pointer(), length);
        if (length.getValue() == 0) return Optional.empty();
        return Optional.of(delivered(type.getValue(), length.getValue(), buffer));
    }

    /** Up to 511 events at once, in queue order. */
    public List<EventMessage> pollEvents(NativeBuffer buffer) {
        if (HotCalls.AVAILABLE) {
            if (HotCalls.getEventsAsByteBuffer(buffer.size(), buffer.pointer(), buffer.sizeOutput(),
                    buffer.countOutput()) != 1) return List.of();
            return EventMessage.parseBatch(buffer.view(buffer.size()), buffer.writtenSize(), buffer.writtenCount());
        }
        SizeTByReference written = new SizeTByReference();
        IntByReference count = new IntByReference();
        if (lib.getEventsAsByteBuffer(new SizeT(buffer.size()), buffer.pointer(), written, count) != 1) return List.of();
        return EventMessage.parseBatch(buffer.view(buffer.size()), written.getValue(), count.getValue());
    }

    /** Up to 511 error events at once, in queue order. */
    public List<EventMessage> pollErrorEvents(NativeBuffer buffer) {
        if (HotCalls.AVAILABLE) {
            if (HotCalls.getErrorEventsAsByteBuffer(buffer.size(), buffer.pointer(), buffer.sizeOutput(),
                    buffer.countOutput()) != 1) return List.of();
            return EventMessage.parseBatch(buffer.view(buffer.size()), buffer.writtenSize(), buffer.writtenCount());
        }
        SizeTByReference written = new SizeTByReference();
        IntByReference count = new IntByReference();
        if (lib.getErrorEventsAsByteBuffer(new SizeT(buffer.size()), buffer.pointer(), written, count) != 1) {
            return List.of();
        }
        return EventMessage.parseBatch(buffer.view(buffer.size()), written.getValue(), count.getValue());
    }

    private static EventMessage delivered(int type, long length, NativeBuffer buffer) {
        if (length > buffer.size()) throw new BufferTooSmallException(type, length, buffer.size());
        return EventMessage.parse(buffer.view(length));
    }

    private static String text(String value) {
        return value == null ? "" : value;
    }

    /** The text up to its first zero byte; never reads beyond the buffer, terminated or not. */
    private static byte[] zeroTerminated(Memory text) {
        byte[] all = text.getByteArray(0, (int) text.size());
        int end = 0;
        while (end < all.length && all[end] != 0) end++;
        return Arrays.copyOf(all, end);
    }

    private static String zeroTerminatedText(Memory text) {
        return new String(zeroTerminated(text), StandardCharsets.UTF_8);
    }
}
