package org.vostrel.ble;

import java.time.Duration;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.Consumer;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.ServiceCheck;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;

/**
 * The Bluetooth adapter: the radio's state, the {@link BleScanner}, connecting to {@link Peripheral}s,
 * and the one poller that takes the library's events and hands them to subscriptions,
 * disconnect listeners and the scan. The library is one state per process, so one adapter is
 * open at a time; closing it disconnects its peripherals and stops the scan and the poller.
 *
 * <p><b>Where listeners run.</b> Never on the poller's thread: the poller only takes the
 * library's events and queues them. Each subscription, each peripheral's lifecycle (its
 * disconnect and PDU size listeners), the scan and the failure handler is a queue of its own,
 * run in order, one call at a time, on the listener executor of the adapter's
 * {@link BleSettings} (by default the library's daemon threads {@code vostrel-listener-N}; a
 * subscription may name its own). A slow listener holds back only its own queue; what a
 * subscription's listener cannot keep up with is bounded by {@link BleSettings#valueBacklog()}.
 */
public final class BleAdapter implements AutoCloseable {
    /** The longest rest of an idle poller, and so the most an event waits before it is taken. */
    public static final Duration DEFAULT_LONGEST_REST = BleSettings.DEFAULT_LONGEST_REST;

    private static BleAdapter current;
    /* The nil UUID: no service has it, so asking for it finds nothing and logs nothing. */
    private static final String NO_SERVICE = "00000000-0000-0000-0000-000000000000";

    private volatile boolean closed;
    private final Ble ble;
    private final BleSettings settings;
    private final Delivery delivery;
    private final EventPoller poller;
    private final BleScanner scanner;
    private final RadioWatch radio;
    private final Map<Long, Peripheral> peripherals = new ConcurrentHashMap<>();
    private final Map<Long, Object> connecting = new ConcurrentHashMap<>();
    private final Map<CharacteristicKey, List<Listener>> subscribers = new ConcurrentHashMap<>();
    /* Characteristics the library watches for a connected peripheral; a second watch would double every value. */
    private final Map<CharacteristicKey, Boolean> watched = new ConcurrentHashMap<>();

    private record CharacteristicKey(long address, String service, String characteristic) {
        static CharacteristicKey of(GattCharacteristic c) {
            return new CharacteristicKey(c.service().peripheral().address().value(), BleUuids.text(c.service().uuid()),
                    BleUuids.text(c.uuid()));
        }
    }

    private final class Listener implements Subscription {
        final CharacteristicKey key;
        final GattCharacteristic characteristic;
        final Consumer<byte[]> consumer;
        final Lane lane;

        Listener(CharacteristicKey key, GattCharacteristic characteristic, Consumer<byte[]> consumer, Executor own) {
            this.key = key;
            this.characteristic = characteristic;
            this.consumer = consumer;
            this.lane = delivery.valueLane(own, () -> reportDropped(characteristic));
        }

        void hand(byte[] value) {
            lane.offer(() -> consumer.accept(value));
        }

        @Override
        public GattCharacteristic characteristic() {
            return characteristic;
        }

        @Override
        public long droppedValues() {
            return lane.dropped();
        }

        @Override
        public void close() {
            List<Listener> list = subscribers.get(key);
            if (list != null) list.remove(this);
            delivery.close(lane);
        }
    }

    private BleAdapter(Ble ble, BleSettings settings) {
        this.ble = ble;
        this.settings = settings;
        this.delivery = new Delivery(settings, failure -> {
            System.err.println("org.vostrel.ble: a listener failed: " + failure);
        });
        this.scanner = new BleScanner(this);
        this.radio = new RadioWatch(ble, settings, delivery.lifecycleLane());
        this.poller = new EventPoller(ble, true, Math.max(1, settings.longestRest().toMillis()))
                .addListener(new BleListener() {
                    @Override
                    public void onEvent(BleEvent event) {
                        dispatch(event);
                    }

                    @Override
                    public void onAdvertisement(org.vostrel.ble.wire.Advertisement advertisement) {
                        scanner.offer(advertisement);
                    }

                    @Override
                    public void onFailure(Throwable failure) {
                        report(failure);
                    }
                });
        poller.start();
    }

    /** Opens the adapter with the default settings. */
    public static BleAdapter open() {
        return open(BleSettings.defaults());
    }

    /** Opens the adapter with the default settings but the poller's longest rest. */
    public static BleAdapter open(Duration longestRest) {
        return open(BleSettings.defaults().withLongestRest(longestRest));
    }

    /**
     * Opens the adapter. Loads the library on first use; throws
     * {@link org.vostrel.ble.bind.NativeLoadException} when it cannot, and IllegalStateException
     * when an adapter is open already.
     */
    public static synchronized BleAdapter open(BleSettings settings) {
        if (current != null) throw new IllegalStateException("an adapter is open already; close it first");
        current = new BleAdapter(Ble.get(), settings);
        return current;
    }

    /** The binding underneath, for what the objects do not cover. */
    public Ble ble() {
        return ble;
    }

    public BleSettings settings() {
        return settings;
    }

    /** The radio's state, within the operation timeout ({@link BleTimeoutException} after it). */
    public AdapterStatus status() {
        ensureOpen();
        return Calls.await(Calls.run("reading the radio's state", settings.operationTimeout(), ble::checkBluetooth,
                late -> {}));
    }

    public BleScanner scanner() {
        return scanner;
    }

    /**
     * Hears every change of the radio's state (switched off, on, disabled...), on the listener
     * executor. The library does not report such changes, so while a listener is registered the
     * state is read every {@link BleSettings#radioCheckInterval()}, on a thread of its own.
     */
    public BleAdapter onRadioChange(Consumer<AdapterStatus> listener) {
        ensureOpen();
        radio.add(listener);
        return this;
    }

    /**
     * Where failures go: whatever a listener throws, bytes from the library that could not be
     * read, values dropped for a listener that fell behind (by default one line on standard
     * error). It runs on the listener executor, one failure at a time.
     */
    public BleAdapter onFailure(Consumer<Throwable> handler) {
        delivery.onFailure(handler);
        return this;
    }

    /**
     * Connects (discovering the services without the cache) and switches session monitoring on,
     * within the operation timeout of the settings. Connecting to a connected peripheral gives
     * the same object.
     */
    public Peripheral connect(BleAddress address) {
        return connect(address, settings.operationTimeout());
    }

    /** {@link #connect(BleAddress)}; throws {@link BleTimeoutException} when it takes longer than {@code timeout}. */
    public Peripheral connect(BleAddress address, Duration timeout) {
        return Calls.await(connectAsync(address, timeout));
    }

    /** Connects; sets {@code created} when this call made the connection rather than finding it. */
    private Peripheral connect(BleAddress address, AtomicBoolean created) {
        // One connect per address at a time, so that two callers get one object, not two for one link.
        synchronized (connecting.computeIfAbsent(address.value(), a -> new Object())) {
            Peripheral existing = peripherals.get(address.value());
            if (existing != null && existing.isConnected()) return existing;
            Peripheral made = connectNow(address);
            created.set(true);
            return made;
        }
    }

    private Peripheral connectNow(BleAddress address) {
        List<DiscoveryLog.Service> discovered;
        try (DiscoveryLog.Recording discovery = ble.recordDiscovery(address.value())) {
            ConnectResult result = ble.connect(address.value(), CacheMode.UNCACHED);
            result.orThrow();
            discovered = discovery.found(connectDiscoveryRanToItsEnd(address));
        }
        Peripheral peripheral = new Peripheral(this, address, delivery.lifecycleLane(), discovered);
        peripherals.put(address.value(), peripheral);
        if (closed) {
            // The adapter closed while the library connected: nothing would ever close this one.
            peripheral.close();
            ensureOpen();
        }
        SessionCallback monitoring = ble.watchSession(address.value());
        if (monitoring != SessionCallback.ACTIVATED) {
            // The link went between the connect and now: the library has let the device go.
            peripheral.lost(new Disconnect(address, false, 0, "lost before its session could be monitored"));
            throw BleException.of(monitoring);
        }
        poller.wake();
        return peripheral;
    }

    /*
     * A connect succeeds whether or not its discovery did; a failed one leaves the services
     * undiscovered, which every check answers first (NOT_DISCOVERED), for any UUID.
     */
    private boolean connectDiscoveryRanToItsEnd(BleAddress address) {
        return ble.checkService(address.value(), NO_SERVICE) != ServiceCheck.NOT_DISCOVERED;
    }

    /**
     * {@link #connect} with a timeout. A connection this call makes after the timeout is closed
     * at once; one it finds made by another caller is left to that caller.
     */
    public BleFuture<Peripheral> connectAsync(BleAddress address, Duration timeout) {
        ensureOpen();
        AtomicBoolean created = new AtomicBoolean();
        return Calls.run("connecting to " + address, timeout, () -> connect(address, created), late -> {
            if (created.get()) late.close();
        });
    }

    public Optional<Peripheral> peripheral(BleAddress address) {
        return Optional.ofNullable(peripherals.get(address.value()));
    }

    public Collection<Peripheral> peripherals() {
        return List.copyOf(peripherals.values());
    }

    /**
     * Completes once everything queued in the library when it was called has reached its
     * listeners (and their failures the failure handler). Awaiting it inside a listener would
     * wait for that listener itself, so {@code get} and {@code join} there throw
     * IllegalStateException at once; chaining on it ({@code thenRun}) works anywhere.
     */
    public CompletableFuture<Void> sync() {
        ensureOpen();
        GuardedFuture<Void> done = new GuardedFuture<>(Lane::onListenerThread,
                "sync() awaited inside a listener: it completes only after every listener has run what was"
                        + " queued, this one too, which cannot happen while this listener waits. Chain on the future"
                        + " instead (thenRun), or await it on another thread.");
        poller.sync().whenComplete((drained, failure) -> {
            if (failure != null) done.completeExceptionally(failure);
            else delivery.afterQueued(done);
        });
        return done;
    }

    /**
     * Disconnects every peripheral, stops the scan and the poller, and waits (up to the
     * operation timeout; not at all inside a listener) until the listeners have heard what was
     * queued for them, the disconnects included.
     */
    @Override
    public void close() {
        synchronized (BleAdapter.class) {
            if (current != this) return;
            current = null;
            closed = true;
        }
        try {
            scanner.stop();
            for (Peripheral p : peripherals()) p.close();
        } finally {
            poller.close();
            radio.close();
            finishDelivery();
        }
    }

    private void finishDelivery() {
        if (!Lane.onListenerThread()) {
            CompletableFuture<Void> delivered = new CompletableFuture<>();
            delivery.afterQueued(delivered);
            try {
                delivered.get(settings.operationTimeout().toNanos(), TimeUnit.NANOSECONDS);
            } catch (TimeoutException | ExecutionException slowListener) {
                // A listener is still busy: its queue is dropped below.
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        delivery.closeAll();
    }

    Subscription subscribe(Peripheral peripheral, GattCharacteristic characteristic, Consumer<byte[]> consumer,
            Executor own) {
        peripheral.ensureOwn(characteristic);
        CharacteristicKey key = CharacteristicKey.of(characteristic);
        Listener listener = new Listener(key, characteristic, consumer, own);
        synchronized (peripheral) {
            if (!peripheral.isConnected()) {
                listener.close();
                throw new BleException.NotConnected(WatchResult.NOT_CONNECTED);
            }
            // Listening before the watch starts, so that the first values are not missed.
            subscribers.computeIfAbsent(key, k -> new CopyOnWriteArrayList<>()).add(listener);
            if (!watched.containsKey(key)) {
                WatchResult result = ble.watch(key.address(), key.service(), key.characteristic());
                if (!result.succeeded()) {
                    listener.close();
                    throw BleException.of(result);
                }
                watched.put(key, true);
            }
        }
        poller.wake();
        return listener;
    }

    /** After {@link #close} every operation fails with this, rather than act on a library nothing drains. */
    void ensureOpen() {
        if (closed) throw new IllegalStateException("the adapter is closed; open a new one with BleAdapter.open()");
    }

    Delivery delivery() {
        return delivery;
    }

    /** The peripheral's connection ended: its subscriptions hand on what they hold, then end. */
    void forget(Peripheral peripheral) {
        long address = peripheral.address().value();
        peripherals.remove(address, peripheral);
        watched.keySet().removeIf(k -> k.address() == address);
        subscribers.entrySet().removeIf(e -> {
            if (e.getKey().address() != address) return false;
            for (Listener l : e.getValue()) delivery.retire(l.lane);
            return true;
        });
    }

    void report(Throwable failure) {
        delivery.report(failure);
    }

    /** A run of dropped values began for a listener of {@code characteristic} (null: the scan's). */
    void reportDropped(GattCharacteristic characteristic) {
        report(new DroppedValuesException(characteristic, settings.valueBacklog()));
    }

    /* On the poller's thread: it only hands events to their lanes, never runs a listener. */
    private void dispatch(BleEvent event) {
        if (event instanceof BleEvent.CharacteristicChanged changed) {
            List<Listener> list = subscribers.get(new CharacteristicKey(changed.address(), changed.serviceUuid(),
                    changed.characteristicUuid()));
            if (list == null) return;
            for (Listener l : list) l.hand(changed.value());
        } else if (event instanceof BleEvent.ConnectionLost lost) {
            Peripheral p = peripherals.get(lost.address());
            if (p != null) p.lost(new Disconnect(p.address(), false, lost.bluetoothError(), lost.text()));
        } else if (event instanceof BleEvent.PduSizeChanged changed) {
            Peripheral p = peripherals.get(changed.address());
            if (p != null) p.pduSizeChanged(changed.maxPduSize());
        } else if (event instanceof BleEvent.WatcherStopped stopped) {
            scanner.stopped(stopped);
            if (stopped.withError()) radio.checkSoon();
        }
    }
}
