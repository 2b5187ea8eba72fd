package org.vostrel.ble;

import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.Optional;
import org.vostrel.ble.bind.Binding;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.LogFilter;
import org.vostrel.ble.bind.NativeBle;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.EventBatch;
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

    private final Binding lib;
    private final Optional<LogFilter> filter = Libraries.logFilter();
    private final DiscoveryLog discoveries = new DiscoveryLog();
    private boolean javaSinkInstalled;

    private Ble(Binding lib) {
        this.lib = lib;
        // Quiet from the start: the filter drops the lines above its threshold before they cross.
        filter.ifPresent(f -> {
            f.collectDiscoveriesTo(lib.logEntry(discoveries::line));
            lib.setLogCallback(f.entry());
        });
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
            if (instance == null) instance = new Ble(Libraries.binding());
            return instance;
        }
    }

    /** The raw binding by JNA, for callers that need the exports exactly as they are. */
    public NativeBle raw() {
        return Libraries.nativeBle();
    }

    /** The binding this instance calls through: {@code ffm} on Java 22 and later, {@code jna} before. */
    public String bindingName() {
        return lib.name();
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
        // Every entry ever installed stays reachable (the binding keeps it): a native thread may
        // have read the old sink just before it was replaced and enter it afterwards.
        long entry = sink == null ? 0 : lib.logEntry((level, tag, message) -> {
            try {
                sink.log(Byte.toUnsignedInt(level), tag, message);
            } catch (RuntimeException | Error ignored) {
                // Nothing may unwind into the library's thread.
            }
        });
        if (filter.isPresent()) {
            // Installed again so that the library announces the change through the sink before it.
            lib.setLogCallback(filter.get().entry());
            filter.get().forwardTo(entry);
        } else {
            lib.setLogCallback(entry);
        }
        javaSinkInstalled = sink != null;
    }

    /**
     * Lines of level {@code <= level} reach the sink (0 failures, 1 notices, 2 milestones,
     * 3 progress, 4 traces; -1 none); the others are dropped natively, before they cross into
     * Java. The default is {@value LogFilter#DEFAULT_THRESHOLD}: failures and notices. Needs the
     * Java layer's filter beside the library (the jar has it).
     */
    public void setLogThreshold(int level) {
        requireFilter().setThreshold(level);
    }

    public int logThreshold() {
        return requireFilter().threshold();
    }

    private LogFilter requireFilter() {
        return filter.orElseThrow(() -> new IllegalStateException("the Java layer's log filter ("
                + LogFilter.NAME + ") is not beside the library (" + Libraries.origin() + ")"));
    }

    /** Throws unless discoveries are recorded: the filter hands their findings to Java. */
    void requireDiscoveryRecords() {
        requireFilter();
    }

    /** Records what the calling thread's next discovery of {@code address} finds (nothing without the filter). */
    DiscoveryLog.Recording recordDiscovery(long address) {
        return discoveries.record(address);
    }

    /** Runs checks the Java layer makes for itself with their notices kept from the sinks (when the filter is there). */
    <T> T quietly(java.util.function.Supplier<T> checks) {
        return filter.isPresent() ? filter.get().quietly(checks) : checks.get();
    }

    /*
     * At VM exit the library's own sink takes over again: notifications and their log lines go on
     * until the process ends, and they should not be entering a VM that is shutting down. A
     * discovery still running then keeps its findings to itself.
     */
    private synchronized void detachJavaSink() {
        filter.ifPresent(f -> f.collectDiscoveriesTo(0));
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
        ByteBuffer outputs = direct(16);
        ByteBuffer uuids = direct(NativeBle.MAX_SERVICE_UUIDS_TEXT);
        ByteBuffer sections = direct(NativeBle.MAX_DATA_SECTIONS_TEXT);
        ByteBuffer name = direct(NativeBle.MAX_LOCAL_NAME_TEXT);
        long out = lib.address(outputs);
        int found = lib.getAdvertisement(out, lib.address(uuids), lib.address(sections), out + 8, lib.address(name));
        Reference.reachabilityFence(outputs);
        if (found != 1) return Optional.empty();
        String uuidText = zeroTerminatedText(uuids);
        List<String> uuidList = uuidText.isEmpty() ? List.of() : Arrays.asList(uuidText.split(";"));
        return Optional.of(new AdvertisementText(outputs.getLong(0), outputs.getInt(8), zeroTerminatedText(name),
                uuidList, zeroTerminated(sections)));
    }

    /** Takes up to 1024 advertisements at once into {@code buffer} and reads them. */
    public List<Advertisement> pollAdvertisements(NativeBuffer buffer) {
        buffer.clearOutputs();
        if (lib.getAdvertisementsAsByteBuffer(buffer.size(), buffer.address(), buffer.sizeOutput(),
                buffer.countOutput()) != 1) return List.of();
        return Advertisement.parseBatch(buffer.view(buffer.size()), buffer.writtenSize(), buffer.writtenCount());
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

    /**
     * Disconnects every registered device, stops a running scan (no stop event follows) and returns once no
     * notification handler runs inside the library, so that it may be unloaded; the library stays usable.
     */
    public void closeNative() {
        lib.closeNative();
    }

    // Characteristic data

    /** Writes the whole block, in chunks that fit the session; null writes nothing. */
    public WriteResult write(long address, String serviceUuid, String characteristicUuid, byte[] data) {
        byte[] bytes = data == null ? new byte[0] : data;
        ByteBuffer block = direct(Math.max(1, bytes.length));
        block.put(0, bytes);
        int result = lib.writeCharacteristic(address, text(serviceUuid), text(characteristicUuid), lib.address(block),
                bytes.length);
        Reference.reachabilityFence(block);
        return WriteResult.of(result);
    }

    public ReadOutcome read(long address, String serviceUuid, String characteristicUuid) {
        return read(address, serviceUuid, characteristicUuid, MAX_VALUE_LENGTH);
    }

    /** Reads into a buffer of {@code bufferSize} bytes; a value that does not fit gives BUFFER_TOO_SMALL. */
    public ReadOutcome read(long address, String serviceUuid, String characteristicUuid, int bufferSize) {
        int size = Math.max(0, bufferSize);
        // The received length (8 bytes), then the value.
        ByteBuffer memory = direct(8 + Math.max(1, size));
        long at = lib.address(memory);
        ReadResult result = ReadResult.of(lib.readCharacteristic(address, text(serviceUuid), text(characteristicUuid),
                size, at + 8, at));
        Reference.reachabilityFence(memory);
        byte[] value = new byte[0];
        if (result == ReadResult.READ) {
            value = new byte[(int) memory.getLong(0)];
            memory.get(8, value);
        }
        return new ReadOutcome(result, value);
    }

    public WatchResult watch(long address, String serviceUuid, String characteristicUuid) {
        return WatchResult.of(lib.watchCharacteristicChanges(address, text(serviceUuid), text(characteristicUuid)));
    }

    // Events

    /** The oldest event, or empty; a message larger than the buffer is discarded by the library and reported. */
    public Optional<EventMessage> pollEvent(NativeBuffer buffer) {
        buffer.clearOutputs();
        if (lib.getEvent(buffer.countOutput(), buffer.size(), buffer.address(), buffer.sizeOutput()) != 1) {
            return Optional.empty();
        }
        return Optional.of(delivered(buffer.writtenCount(), buffer.writtenSize(), buffer));
    }

    /** The oldest error event, or empty. The export returns 0 either way: the outputs tell. */
    public Optional<EventMessage> pollErrorEvent(NativeBuffer buffer) {
        buffer.clearOutputs();
        lib.getErrorEvent(buffer.countOutput(), buffer.size(), buffer.address(), buffer.sizeOutput());
        if (buffer.writtenSize() == 0) return Optional.empty();
        return Optional.of(delivered(buffer.writtenCount(), buffer.writtenSize(), buffer));
    }

    /** Up to 511 events at once, in queue order. */
    public List<EventMessage> pollEvents(NativeBuffer buffer) {
        buffer.clearOutputs();
        if (lib.getEventsAsByteBuffer(buffer.size(), buffer.address(), buffer.sizeOutput(), buffer.countOutput()) != 1) {
            return List.of();
        }
        return EventMessage.parseBatch(buffer.view(buffer.size()), buffer.writtenSize(), buffer.writtenCount());
    }

    /** Up to 511 events at once, in queue order, decoded straight from the buffer. */
    public List<BleEvent> pollDecodedEvents(NativeBuffer buffer) {
        return pollEventBatch(buffer).toList();
    }

    /**
     * Up to 511 events at once, in queue order, to be read one by one straight from the buffer
     * (until its next use); the buffer keeps the batch's reader from poll to poll.
     */
    public EventBatch pollEventBatch(NativeBuffer buffer) {
        return eventBatch(buffer, lib::getEventsAsByteBuffer);
    }

    /** Up to 511 error events at once, in queue order, as {@link #pollEventBatch} reads them. */
    public EventBatch pollErrorEventBatch(NativeBuffer buffer) {
        return eventBatch(buffer, lib::getErrorEventsAsByteBuffer);
    }

    /** Up to 511 error events at once, in queue order. */
    public List<EventMessage> pollErrorEvents(NativeBuffer buffer) {
        buffer.clearOutputs();
        if (lib.getErrorEventsAsByteBuffer(buffer.size(), buffer.address(), buffer.sizeOutput(),
                buffer.countOutput()) != 1) return List.of();
        return EventMessage.parseBatch(buffer.view(buffer.size()), buffer.writtenSize(), buffer.writtenCount());
    }

    /** {@code getEventsAsByteBuffer} or {@code getErrorEventsAsByteBuffer}. */
    private interface BatchExport {
        int take(long bufferSize, long buffer, long bytesWrittenOut, long eventCountOut);
    }

    private static EventBatch eventBatch(NativeBuffer buffer, BatchExport export) {
        buffer.clearOutputs();
        EventBatch batch = buffer.eventBatch();
        if (export.take(buffer.size(), buffer.address(), buffer.sizeOutput(), buffer.countOutput()) != 1) {
            return batch.clear();
        }
        return batch.start(buffer.memory(), buffer.writtenSize(), buffer.writtenCount());
    }

    private static EventMessage delivered(int type, long length, NativeBuffer buffer) {
        if (length > buffer.size()) throw new BufferTooSmallException(type, length, buffer.size());
        return EventMessage.parse(buffer.view(length));
    }

    private static String text(String value) {
        return value == null ? "" : value;
    }

    /** Native memory for one call, little-endian as the library writes. */
    private static ByteBuffer direct(int size) {
        return ByteBuffer.allocateDirect(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    /** The text up to its first zero byte; never reads beyond the buffer, terminated or not. */
    private static byte[] zeroTerminated(ByteBuffer text) {
        int end = 0;
        while (end < text.capacity() && text.get(end) != 0) end++;
        byte[] bytes = new byte[end];
        text.get(0, bytes);
        return bytes;
    }

    private static String zeroTerminatedText(ByteBuffer text) {
        return new String(zeroTerminated(text), StandardCharsets.UTF_8);
    }
}
