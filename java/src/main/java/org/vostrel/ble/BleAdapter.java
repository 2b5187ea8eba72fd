package org.vostrel.ble;

import java.time.Duration;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.Consumer;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.wire.Advertisement;

/**
 * The Bluetooth adapter: the radio's state, the {@link Scanner}, connecting to {@link Peripheral}s,
 * and the one poller that takes the library's events and hands them to subscriptions,
 * disconnect listeners and the scan. The library is one state per process, so one adapter is
 * open at a time; closing it disconnects its peripherals and stops the scan and the poller.
 */
public final class BleAdapter implements AutoCloseable {
    /** The longest rest of an idle poller, and so the most an event waits before it is taken. */
    public static final Duration DEFAULT_LONGEST_REST = Duration.ofMillis(10);

    private static BleAdapter current;

    private volatile boolean closed;

    private final Ble ble;
    private final EventPoller poller;
    private final Scanner scanner;
    private final Map<Long, Peripheral> peripherals = new ConcurrentHashMap<>();
    private final Map<Long, Object> connecting = new ConcurrentHashMap<>();
    private final Map<CharacteristicKey, List<Listener>> subscribers = new ConcurrentHashMap<>();
    /* Characteristics the library watches for a connected peripheral; a second watch would double every value. */
    private final Map<CharacteristicKey, Boolean> watched = new ConcurrentHashMap<>();
    private volatile Consumer<Throwable> failures = failure -> {
        System.err.println("org.vostrel.ble: a listener failed: " + failure);
    };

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

        Listener(CharacteristicKey key, GattCharacteristic characteristic, Consumer<byte[]> consumer) {
            this.key = key;
            this.characteristic = characteristic;
            this.consumer = consumer;
        }

        @Override
        public GattCharacteristic characteristic() {
            return characteristic;
        }

        @Override
        public void close() {
            List<Listener> list = subscribers.get(key);
            if (list != null) list.remove(this);
        }
    }

    private BleAdapter(Ble ble, Duration longestRest) {
        this.ble = ble;
        this.scanner = new Scanner(this);
        this.poller = new EventPoller(ble, true, Math.max(1, longestRest.toMillis())).addListener(new BleListener() {
            @Override
            public void onEvent(BleEvent event) {
                dispatch(event);
            }

            @Override
            public void onAdvertisement(Advertisement advertisement) {
                scanner.offer(advertisement);
            }

            @Override
            public void onFailure(Throwable failure) {
                report(failure);
            }
        });
        poller.start();
    }

    /** Opens the adapter with the default longest rest of the poller. */
    public static BleAdapter open() {
        return open(DEFAULT_LONGEST_REST);
    }

    /**
     * Opens the adapter. Loads the library on first use; throws
     * {@link org.vostrel.ble.bind.NativeLoadException} when it cannot, and IllegalStateException
     * when an adapter is open already.
     */
    public static synchronized BleAdapter open(Duration longestRest) {
        if (current != null) throw new IllegalStateException("an adapter is open already; close it first");
        current = new BleAdapter(Ble.get(), longestRest);
        return current;
    }

    /** The binding underneath, for what the objects do not cover. */
    public Ble ble() {
        return ble;
    }

    public AdapterStatus status() {
        ensureOpen();
        return ble.checkBluetooth();
    }

    public Scanner scanner() {
        return scanner;
    }

    /** Where listener failures go (by default one line on standard error). */
    public BleAdapter onFailure(Consumer<Throwable> handler) {
        failures = handler;
        return this;
    }

    /**
     * Connects (discovering the services without the cache) and switches session monitoring on.
     * Connecting to a connected peripheral gives the same object.
     */
    public Peripheral connect(BleAddress address) {
        ensureOpen();
        return connect(address, new AtomicBoolean());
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
        ConnectResult result = ble.connect(address.value(), CacheMode.UNCACHED);
        result.orThrow();
        Peripheral peripheral = new Peripheral(this, address);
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

    /** Completes once everything queued in the library when it was called has been delivered. */
    public CompletableFuture<Void> sync() {
        ensureOpen();
        return poller.sync();
    }

    /** Disconnects every peripheral, stops the scan and the poller. */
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
        }
    }

    Subscription subscribe(Peripheral peripheral, GattCharacteristic characteristic, Consumer<byte[]> consumer) {
        if (characteristic.service().peripheral() != peripheral) {
            throw new IllegalArgumentException(characteristic + " is not a characteristic of " + peripheral);
        }
        CharacteristicKey key = CharacteristicKey.of(characteristic);
        Listener listener = new Listener(key, characteristic, consumer);
        synchronized (peripheral) {
            if (!peripheral.isConnected()) throw new BleException.NotConnected(WatchResult.NOT_CONNECTED);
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

    void forget(Peripheral peripheral) {
        long address = peripheral.address().value();
        peripherals.remove(address, peripheral);
        watched.keySet().removeIf(k -> k.address() == address);
        subscribers.keySet().removeIf(k -> k.address() == address);
    }

    void report(Throwable failure) {
        try {
            failures.accept(failure);
        } catch (Throwable ignored) {
            // The failure handler failed too; nothing more to tell.
        }
    }

    private void dispatch(BleEvent event) {
        if (event instanceof BleEvent.CharacteristicChanged changed) {
            List<Listener> list = subscribers.get(new CharacteristicKey(changed.address(), changed.serviceUuid(),
                    changed.characteristicUuid()));
            if (list == null) return;
            for (Listener l : list) {
                try {
                    l.consumer.accept(changed.value());
                } catch (Throwable failure) {
                    report(failure);
                }
            }
        } else if (event instanceof BleEvent.ConnectionLost lost) {
            Peripheral p = peripherals.get(lost.address());
            if (p != null) p.lost(new Disconnect(p.address(), false, lost.bluetoothError(), lost.text()));
        } else if (event instanceof BleEvent.WatcherStopped stopped) {
            scanner.stopped(stopped);
        }
    }
}
