package org.vostrel.ble;

import java.time.Duration;
import java.util.List;
import java.util.UUID;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.Executor;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.Consumer;
import java.util.function.IntConsumer;
import org.vostrel.ble.results.BleException;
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

    Peripheral(BleAdapter adapter, BleAddress address, Lane lifecycle) {
        this.adapter = adapter;
        this.address = address;
        this.lifecycle = lifecycle;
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

    /** Discovers the services again (connecting discovered them once), within the adapter's operation timeout. */
    public void discover() {
        Calls.await(discoverAsync(timeout()));
    }

    public BleFuture<Void> discoverAsync(Duration timeout) {
        return Calls.run("discovering the services of " + address, timeout, () -> {
            ensureConnected(DiscoverResult.NOT_CONNECTED);
            ble().discoverServices(address.value(), CacheMode.UNCACHED).orThrow();
            return null;
        }, late -> {});
    }

    /** The discovered service with that UUID; throws BleException.NotFound when there is none. */
    public GattService service(UUID uuid) {
        ensureConnected(ServiceCheck.NOT_CONNECTED);
        ServiceCheck check = ble().checkService(address.value(), BleUuids.text(uuid));
        check.orThrow();
        return new GattService(this, uuid);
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
