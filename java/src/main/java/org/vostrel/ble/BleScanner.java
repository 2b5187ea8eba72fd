package org.vostrel.ble;

import java.time.Duration;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.function.Consumer;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.results.WatcherStart;

/**
 * Scanning with a filter applied in Java. One scan runs at a time (the library has one watcher).
 * Matching advertisements go to the scan's listener, if it has one, as they arrive, on the
 * adapter's listener executor; {@link #devices()} holds the last one of each address, so its
 * signal strength is the last seen. A scan ends when its owner closes it, when its duration is
 * over, when the adapter closes, or when the platform stops the watcher (the radio went off,
 * say); {@link Scan#ended()} tells which.
 */
public final class BleScanner {
    private static final Consumer<Advertisement> NO_LISTENER = ad -> {};

    private final BleAdapter adapter;
    private final Map<BleAddress, Advertisement> devices = new ConcurrentHashMap<>();
    private volatile Active active;

    /** Why a scan ended. */
    public enum EndReason {
        /** Its owner closed it. */
        CLOSED,
        /** The duration it was started for is over. */
        ELAPSED,
        /** The platform stopped the watcher by itself: {@link ScanEnd#bluetoothError()} says why. */
        PLATFORM,
        /** The adapter closed. */
        ADAPTER_CLOSED
    }

    /** The end of a scan: why, and for a platform stop the Bluetooth error and the library's text. */
    public record ScanEnd(EndReason reason, int bluetoothError, String text) {}

    /** A running scan; closing it stops the watcher. */
    public interface Scan extends AutoCloseable {
        /**
         * Completes when the scan has ended, however it ended, after the listener has had every
         * advertisement of the scan. It completes on the listener executor; awaiting it inside
         * the scan's own listener throws IllegalStateException at once.
         */
        CompletableFuture<ScanEnd> ended();

        @Override
        void close();
    }

    private final class Active implements Scan {
        final ScanFilter filter;
        final Consumer<Advertisement> listener;
        final Lane lane;
        final CompletableFuture<ScanEnd> ended = new CompletableFuture<>();

        Active(ScanFilter filter, Consumer<Advertisement> listener) {
            this.filter = filter;
            this.listener = listener;
            this.lane = adapter.delivery().valueLane(null, () -> adapter.reportDropped(null));
        }

        @Override
        public CompletableFuture<ScanEnd> ended() {
            GuardedFuture<ScanEnd> end = new GuardedFuture<>(lane::runsHere,
                    "a scan's end awaited inside its own listener: it completes only after that listener has"
                            + " returned. Chain on the future instead (thenAccept), or await it on another thread.");
            ended.whenComplete((result, failure) -> {
                if (failure != null) end.completeExceptionally(failure);
                else end.complete(result);
            });
            return end;
        }

        @Override
        public void close() {
            stop(this, new ScanEnd(EndReason.CLOSED, 0, "closed by its owner"));
        }
    }

    BleScanner(BleAdapter adapter) {
        this.adapter = adapter;
    }

    /**
     * Starts the library's watcher with no signal-strength filter of its own (the text it is given
     * only appears in its log) and reports the advertisements that pass {@code filter}.
     */
    public Scan start(ScanFilter filter, Consumer<Advertisement> listener) {
        return begin(filter, listener);
    }

    /** A scan with no listener: what it finds is in {@link #devices()}. */
    public Scan start(ScanFilter filter) {
        return begin(filter, NO_LISTENER);
    }

    /** A scan that stops by itself after {@code duration} ({@link EndReason#ELAPSED}). */
    public Scan start(ScanFilter filter, Consumer<Advertisement> listener, Duration duration) {
        Active scan = begin(filter, listener);
        Calls.after(duration, () -> stop(scan, new ScanEnd(EndReason.ELAPSED, 0, "scanned for " + duration)));
        return scan;
    }

    /**
     * Scans for {@code duration} and returns the devices that passed the filter, the last
     * advertisement of each; returns early when the scan ends otherwise.
     */
    public Map<BleAddress, Advertisement> scanFor(ScanFilter filter, Duration duration) throws InterruptedException {
        Scan scan = start(filter, NO_LISTENER, duration);
        try {
            scan.ended().get();
        } catch (ExecutionException cannotHappen) {
            throw new IllegalStateException(cannotHappen.getCause());
        } finally {
            scan.close();
        }
        return devices();
    }

    private synchronized Active begin(ScanFilter filter, Consumer<Advertisement> listener) {
        adapter.ensureOpen();
        if (active != null) throw new IllegalStateException("a scan is running already");
        devices.clear();
        Active scan = new Active(filter, listener);
        active = scan;
        WatcherStart started = adapter.ble().startScan("java scan " + filter, -127, -128, 0);
        if (!started.succeeded()) {
            active = null;
            adapter.delivery().close(scan.lane);
            started.orThrow();
        }
        return scan;
    }

    /** The devices seen by the current or last scan that passed its filter, by address. */
    public Map<BleAddress, Advertisement> devices() {
        return new TreeMap<>(devices);
    }

    /** The adapter closes. */
    synchronized void stop() {
        if (active != null) stop(active, new ScanEnd(EndReason.ADAPTER_CLOSED, 0, "the adapter closed"));
    }

    private synchronized void stop(Active scan, ScanEnd end) {
        if (active != scan) return;
        active = null;
        adapter.ble().stopScan();
        finish(scan, end);
    }

    /** The owner hears the end after the listener has had what the scan's lane holds. */
    private void finish(Active scan, ScanEnd end) {
        scan.lane.offerAlways(() -> scan.ended.complete(end));
        adapter.delivery().retire(scan.lane);
    }

    /* On the poller's thread. */
    void offer(org.vostrel.ble.wire.Advertisement record) {
        Active scan = active;
        if (scan == null) return;
        Advertisement ad = Advertisement.of(record);
        if (!scan.filter.test(ad)) return;
        devices.put(ad.address(), ad);
        if (scan.listener != NO_LISTENER) scan.lane.offer(() -> scan.listener.accept(ad));
    }

    /** The watcher stopped on its own (the radio went, say): the scan is over, and its owner hears why. */
    synchronized void stopped(BleEvent.WatcherStopped event) {
        Active scan = active;
        if (!event.withError() || scan == null) return;
        active = null;
        finish(scan, new ScanEnd(EndReason.PLATFORM, event.bluetoothError(), event.text()));
    }
}
