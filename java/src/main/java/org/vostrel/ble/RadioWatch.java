package org.vostrel.ble;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import org.vostrel.ble.results.AdapterStatus;

/**
 * Tells radio listeners when the radio's state changes. The library reports no such change, so
 * while a listener is registered the state is read on a thread of its own every check interval
 * (and at once when the platform stops a scan, which a radio going off does); a read the
 * library holds delays only the next check, never the poller.
 */
final class RadioWatch {
    private final Ble ble;
    private final BleSettings settings;
    private final Lane lane;
    private final List<Consumer<AdapterStatus>> listeners = new CopyOnWriteArrayList<>();
    private ScheduledExecutorService checker;
    private AdapterStatus last;

    RadioWatch(Ble ble, BleSettings settings, Lane lane) {
        this.ble = ble;
        this.settings = settings;
        this.lane = lane;
    }

    synchronized void add(Consumer<AdapterStatus> listener) {
        listeners.add(listener);
        if (checker != null) return;
        last = ble.checkBluetooth();
        checker = Executors.newSingleThreadScheduledExecutor(r -> {
            Thread t = new Thread(r, "vostrel-radio");
            t.setDaemon(true);
            return t;
        });
        long every = settings.radioCheckInterval().toNanos();
        checker.scheduleWithFixedDelay(this::check, every, every, TimeUnit.NANOSECONDS);
    }

    /** Checks now, when anyone listens. */
    synchronized void checkSoon() {
        if (checker != null) checker.execute(this::check);
    }

    synchronized void close() {
        if (checker != null) checker.shutdownNow();
        checker = null;
    }

    private void check() {
        AdapterStatus now = ble.checkBluetooth();
        synchronized (this) {
            if (now == last || checker == null) return;
            last = now;
        }
        for (Consumer<AdapterStatus> l : listeners) lane.offerAlways(() -> l.accept(now));
    }
}
