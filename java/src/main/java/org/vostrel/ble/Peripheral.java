package org.vostrel.ble;

import java.time.Duration;
import java.util.List;
import java.util.Map;
import java.util.UUID;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.Executor;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.Consumer;
import java.util.function.IntConsumer;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.CharacteristicCheck;
import org.vostrel.ble.results.DiscoverResult;
import org.vostrel.ble.results.PduSizeFailure;
import org.vostrel.ble.results.ReadResult;
import org.vostrel.ble.results.ResultCode;
import org.vostrel.ble.results.ServiceCheck;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.results.WriteResult;

/**
 * A connected device. Closing it disconnects (try-with-resources does); a lost link ends it too,
 * and either way its disconnect listeners hear of it once. Session monitoring is on from the
 * connect, so a link that is lost is always reported.
 *
 * <p>The blocking methods throw the typed {@link BleException}s, and {@link BleTimeoutException}
 * when the library takes longer than the given timeout or, without one, the adapter's
 * {@link BleSettings#operationTimeout()}; the {@code Async} ones return a {@link BleFuture} that
 * fails with them, or with a {@link java.util.concurrent.TimeoutException} after the given time.
 */
public final class Peripheral implements AutoCloseable {
    private final BleAdapter adapter;
    private final BleAddress address;
    private final AtomicBoolean connected = new AtomicBoolean(true);
    private final List<Consumer<Disconnect>> disconnectListeners = new CopyOnWriteArrayList<>();
    private final List<IntConsumer> pduSizeListeners = new CopyOnWriteArrayList<>();
    /* The disconnect (and other lifecycle) listeners run here, in order, never dropped. */
    private final Lane lifecycle;
    /* What this connection's discoveries found, in the library's order; one discovery at a time adds to it. */
    private final List<DiscoveryLog.Service> discovered = new CopyOnWriteArrayList<>();
    private final Object discovering = new Object();
    /* Property sets found by asking, by service and characteristic UUID text; a discovery forgets them. */
    private final Map<String, Integer> propertyBits = new ConcurrentHashMap<>();
    private final AtomicLong discoveries = new AtomicLong();

    Peripheral(BleAdapter adapter, BleAddress address, Lane lifecycle, List<DiscoveryLog.Service> discovered) {
        this.adapter = adapter;
        this.address = address;
        this.lifecycle = lifecycle;
        this.discovered.addAll(discovered);
    }

    public BleAddress address() {
        return address;
    }

    public boolean isConnected() {
        return connected.get();
    }

    Ble ble() {
        return adapter.ble();
    }

    BleAdapter adapter() {
        return adapter;
    }

    /** Hears the end of the connection, once, on the listener executor (see {@link BleAdapter}). */
    public Peripheral onDisconnect(Consumer<Disconnect> listener) {
        disconnectListeners.add(listener);
        if (!connected.get()) adapter.report(new IllegalStateException(address + " is no longer connected"));
        return this;
    }

    /**
     * Hears each change of the session's maximum PDU size (the new size in bytes), in order, on
     * the listener executor, until the connection ends.
     */
    public Peripheral onPduSizeChange(IntConsumer listener) {
        pduSizeListeners.add(listener);
        return this;
    }

    /* On the poller's thread. */
    void pduSizeChanged(int maxPduSize) {
        if (!connected.get()) return;
        for (IntConsumer l : pduSizeListeners) lifecycle.offerAlways(() -> l.accept(maxPduSize));
    }

    /**
     * Discovers the services again (connecting discovered them once), within the adapter's
     * operation timeout. As in the library, what it finds is added after what was found before:
     * {@link #services()} then lists the device's services a second time.
     */
    public void discover() {
        Calls.await(discoverAsync(timeout()));
    }

    /** {@link #discover()}; a discovery that ends after the timeout still adds what it found. */
    public BleFuture<Void> discoverAsync(Duration timeout) {
        return Calls.run("discovering the services of " + address, timeout, () -> {
            ensureConnected(DiscoverResult.NOT_CONNECTED);
            discoverNow().orThrow();
            return null;
        }, late -> {});
    }

    /* One at a time, so that what a discovery adds stays in one piece, in the library's order. */
    private DiscoverResult discoverNow() {
        synchronized (discovering) {
            try (DiscoveryLog.Recording discovery = ble().recordDiscovery(address.value())) {
                DiscoverResult result = ble().discoverServices(address.value(), CacheMode.UNCACHED);
                // A failed discovery keeps what it completed; one of a connection gone keeps nothing.
                if (result == DiscoverResult.DISCOVERED || result == DiscoverResult.FAILED) {
                    discoveries.incrementAndGet();
                    propertyBits.clear();
                    discovered.addAll(discovery.found(result == DiscoverResult.DISCOVERED));
                }
                return result;
            }
        }
    }

    /**
     * The services this connection's discoveries found, in the order the library found them:
     * those of the connect's discovery, then those of each {@link #discover()} after them (the
     * library keeps every discovery's services, so a second discovery lists them again). Each has
     * its {@link GattService#characteristics() characteristics} as that discovery found them.
     *
     * <p>The library gives no list; it writes a log line for each service and characteristic it
     * finds, and the Java layer's native log filter hands these to the layer whatever the log
     * threshold (they reach the log sink only when the threshold lets level 3 through). So this
     * needs the filter beside the library (the jar has it), and only discoveries made through this
     * object and the adapter's connect count: a discovery through {@link Ble} is not listed. A
     * discovery that failed adds the services it completed, not the one it was in when it failed.
     *
     * @throws IllegalStateException when the natives came without the filter
     */
    public List<GattService> services() {
        ble().requireDiscoveryRecords();
        ensureConnected(ServiceCheck.NOT_CONNECTED);
        return discovered.stream().map(s -> new GattService(this, s.uuid(), s.characteristics())).toList();
    }

    /**
     * The discovered service with that UUID; throws BleException.NotFound when there is none.
     * Its {@link GattService#characteristics()} are those of the last service with that UUID
     * that {@link #services()} lists: the one the library reads and writes through.
     */
    public GattService service(UUID uuid) {
        ensureConnected(ServiceCheck.NOT_CONNECTED);
        ServiceCheck check = ble().checkService(address.value(), BleUuids.text(uuid));
        check.orThrow();
        List<UUID> characteristics = List.of();
        for (DiscoveryLog.Service s : discovered) {
            if (s.uuid().equals(uuid)) characteristics = s.characteristics();
        }
        return new GattService(this, uuid, characteristics);
    }

    /** The service by its UUID text or 16/32-bit shorthand ("180D"). */
    public GattService service(String uuid) {
        return service(BleUuids.parse(uuid));
    }

    /** A characteristic by service and characteristic UUID, in one step. */
    public GattCharacteristic characteristic(String serviceUuid, String characteristicUuid) {
        return service(serviceUuid).characteristic(characteristicUuid);
    }

    /** The session's maximum PDU size; a write goes in chunks of this size less 3. */
    public int maxPduSize() {
        ensureConnected(PduSizeFailure.NOT_CONNECTED);
        MaxPduSize size = ble().maxPduSize(address.value());
        if (!size.known()) {
            throw BleException.of(size.code() == MaxPduSize.NOT_CONNECTED ? PduSizeFailure.NOT_CONNECTED
                    : PduSizeFailure.FAILURE);
        }
        return size.bytes();
    }

    /**
     * Reads the value, within the adapter's operation timeout; the characteristic's properties
     * must be exactly Read.
     */
    public byte[] read(GattCharacteristic characteristic) {
        return read(characteristic, timeout());
    }

    /** Reads the value; throws {@link BleTimeoutException} when the library takes longer than {@code timeout}. */
    public byte[] read(GattCharacteristic characteristic, Duration timeout) {
        return Calls.await(readAsync(characteristic, timeout));
    }

    public BleFuture<byte[]> readAsync(GattCharacteristic characteristic, Duration timeout) {
        return Calls.run("reading " + characteristic, timeout, () -> {
            ensureOwn(characteristic);
            ensureConnected(ReadResult.NOT_CONNECTED);
            ReadOutcome outcome = ble().read(address.value(), serviceText(characteristic), text(characteristic));
            outcome.result().orThrow();
            return outcome.value();
        }, late -> {});
    }

    /**
     * Writes the whole value in chunks that fit the session, within the adapter's operation
     * timeout; the properties must be exactly Write.
     */
    public void write(GattCharacteristic characteristic, byte[] value) {
        write(characteristic, value, timeout());
    }

    /** Writes the value; throws {@link BleTimeoutException} when the library takes longer than {@code timeout}. */
    public void write(GattCharacteristic characteristic, byte[] value, Duration timeout) {
        Calls.await(writeAsync(characteristic, value, timeout));
    }

    public BleFuture<Void> writeAsync(GattCharacteristic characteristic, byte[] value, Duration timeout) {
        byte[] copy = value.clone();
        return Calls.run("writing " + characteristic, timeout, () -> {
            ensureOwn(characteristic);
            ensureConnected(WriteResult.NOT_CONNECTED);
            ble().write(address.value(), serviceText(characteristic), text(characteristic), copy).orThrow();
            return null;
        }, late -> {});
    }

    /**
     * Delivers each notified value of the characteristic to {@code listener}, in arrival order,
     * one at a time, on the adapter's listener executor. The first subscription to a
     * characteristic watches it in the library (within the adapter's operation timeout); further
     * ones (and later ones, after unsubscribing) share that watch, so every notification arrives
     * once per listener. The properties must be exactly Notify. A listener further behind than
     * the adapter's value backlog loses the oldest waiting values
     * ({@link Subscription#droppedValues()}).
     */
    public Subscription subscribe(GattCharacteristic characteristic, Consumer<byte[]> listener) {
        return subscribe(characteristic, listener, null);
    }

    /** {@link #subscribe}, with the listener run on {@code executor} (null: the adapter's). */
    public Subscription subscribe(GattCharacteristic characteristic, Consumer<byte[]> listener, Executor executor) {
        return Calls.await(subscribeAsync(characteristic, listener, executor, timeout()));
    }

    /** {@link #subscribe} with a timeout; a subscription made after the timeout is closed at once. */
    public BleFuture<Subscription> subscribeAsync(GattCharacteristic characteristic, Consumer<byte[]> listener,
            Duration timeout) {
        return subscribeAsync(characteristic, listener, null, timeout);
    }

    /** {@link #subscribeAsync}, with the listener run on {@code executor} (null: the adapter's). */
    public BleFuture<Subscription> subscribeAsync(GattCharacteristic characteristic, Consumer<byte[]> listener,
            Executor executor, Duration timeout) {
        return Calls.run("subscribing to " + characteristic, timeout, () -> {
            ensureConnected(WatchResult.NOT_CONNECTED);
            return adapter.subscribe(this, characteristic, listener, executor);
        }, Subscription::close);
    }

    /**
     * The characteristic's notified values as a queue to take from, on any thread, rather than a
     * listener (see {@link ValueQueue}); it shares the library's watch as {@link #subscribe} does.
     */
    public ValueQueue values(GattCharacteristic characteristic) {
        int backlog = adapter.settings().valueBacklog();
        ValueQueue queue = new ValueQueue(characteristic, backlog, () -> adapter.reportDropped(characteristic));
        // Taking a value is all the listener does, so it runs where the value is handed on.
        queue.attach(subscribe(characteristic, queue::put, Runnable::run));
        whenEnded(queue::end);
        return queue;
    }

    /**
     * The characteristic's notified values as a {@link java.util.concurrent.Flow.Publisher}: each
     * subscriber gets the values that arrive after its onSubscribe, as many as it requests, and
     * {@code onComplete} when the connection ends. Values not yet requested wait, at most the
     * adapter's value backlog of them, the oldest dropped first.
     */
    public java.util.concurrent.Flow.Publisher<byte[]> publisher(GattCharacteristic characteristic) {
        ensureOwn(characteristic);
        return new ValuePublisher(this, characteristic);
    }

    /**
     * The characteristic's property set, found once by asking the library's exact check for one
     * candidate set after another, the fewest properties first (a single property takes at most
     * 10 checks, two at most 55; 1023 at most), and kept until the next discovery. The checks'
     * notices for the sets refused are kept from the log sink.
     */
    int propertyBits(GattCharacteristic characteristic) {
        ensureOwn(characteristic);
        ensureConnected(CharacteristicCheck.NOT_CONNECTED);
        String key = serviceText(characteristic) + "/" + text(characteristic);
        Integer known = propertyBits.get(key);
        if (known != null) return known;
        long discovery = discoveries.get();
        int bits = ble().quietly(() -> askPropertyBits(serviceText(characteristic), text(characteristic)));
        // Kept unless a discovery came in between: the library may answer from its services then.
        if (discoveries.get() == discovery) propertyBits.put(key, bits);
        return bits;
    }

    private int askPropertyBits(String service, String characteristic) {
        for (int candidate : CharacteristicProperty.CANDIDATES_FEWEST_FIRST) {
            CharacteristicCheck check = ble().checkCharacteristic(address.value(), service, characteristic, candidate);
            if (check == CharacteristicCheck.PRESENT) return candidate;
            if (check != CharacteristicCheck.PROPERTIES_DIFFER) check.orThrow();
        }
        return CharacteristicProperties.NONE;
    }

    /** Runs {@code then} once the connection has ended: at once when it has. */
    void whenEnded(Consumer<Disconnect> then) {
        disconnectListeners.add(then);
        if (!connected.get()) then.accept(new Disconnect(address, false, 0, "ended before this was asked"));
    }

    private Duration timeout() {
        return adapter.settings().operationTimeout();
    }

    /** Disconnects; nothing happens when the peripheral is no longer connected. */
    @Override
    public void close() {
        if (!connected.compareAndSet(true, false)) return;
        try {
            ble().disconnect(address.value());
        } finally {
            adapter.forget(this);
            tell(new Disconnect(address, true, 0, "closed by the host"));
        }
    }

    /** The library reported the link as lost; it has disconnected the device already. */
    void lost(Disconnect disconnect) {
        if (!connected.compareAndSet(true, false)) return;
        adapter.forget(this);
        tell(disconnect);
    }

    /* The lane reports what a listener throws; the last notice retires it. */
    private void tell(Disconnect disconnect) {
        for (Consumer<Disconnect> l : disconnectListeners) lifecycle.offerAlways(() -> l.accept(disconnect));
        adapter.delivery().retire(lifecycle);
    }

    /*
     * The library knows devices by address only: after this object's connection ended, a newer
     * connection to the same address would answer its calls. It answers for its own only.
     */
    void ensureConnected(ResultCode notConnected) {
        if (!connected.get()) throw new BleException.NotConnected(notConnected);
    }

    /** A characteristic found through another connection (an earlier one to this address, say) is not this one's. */
    void ensureOwn(GattCharacteristic characteristic) {
        if (characteristic.service().peripheral() != this) {
            throw new IllegalArgumentException(characteristic + " is not a characteristic of this connection " + this);
        }
    }

    private static String serviceText(GattCharacteristic c) {
        return BleUuids.text(c.service().uuid());
    }

    private static String text(GattCharacteristic c) {
        return BleUuids.text(c.uuid());
    }

    @Override
    public String toString() {
        return "Peripheral[" + address + (connected.get() ? ", connected]" : ", disconnected]");
    }
}
