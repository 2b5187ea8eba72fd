package org.vostrel.ble;

import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.ConcurrentHashMap;
import java.util.function.Consumer;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.wire.Advertisement;

/**
 * Scanning with a filter applied in Java. One scan runs at a time (the library has one watcher).
 * Matching advertisements go to the scan's listener as they arrive, on the listener executor;
 * {@link #devices()} holds the last one of each address, so its signal strength is the last seen.
 */
public final class Scanner {
    private final BleAdapter adapter;
    private final Map<BleAddress, Advertisement> devices = new ConcurrentHashMap<>();
    private volatile Active active;

    private record Active(ScanFilter filter, Consumer<Advertisement> listener, Lane lane) {}

    /** A running scan; closing it stops the watcher. */
    public interface Scan extends AutoCloseable {
        @Override
        void close();
    }

    Scanner(BleAdapter adapter) {
        this.adapter = adapter;
    }

    /**
     * Starts the library's watcher with no signal-strength filter of its own (the text it is given
     * only appears in its log) and reports the advertisements that pass {@code filter}.
     */
    public synchronized Scan start(ScanFilter filter, Consumer<Advertisement> listener) {
        adapter.ensureOpen();
        if (active != null) throw new IllegalStateException("a scan is running already");
        devices.clear();
        Lane lane = adapter.delivery().valueLane(null, () -> adapter.report(
                new DroppedValuesException(null, "the scan", adapter.delivery().backlog())));
        Active scan = new Active(filter, listener, lane);
        active = scan;
        WatcherStart started = adapter.ble().startScan("java scan " + filter, -127, -128, 0);
        if (!started.succeeded()) {
            active = null;
            adapter.delivery().close(lane);
            started.orThrow();
        }
        return () -> stop(scan);
    }

    /** The devices seen by the current or last scan that passed its filter, by address. */
    public Map<BleAddress, Advertisement> devices() {
        return new TreeMap<>(devices);
    }

    synchronized void stop() {
        if (active != null) stop(active);
    }

    private synchronized void stop(Active scan) {
        if (active != scan) return;
        active = null;
        adapter.delivery().retire(scan.lane());
        adapter.ble().stopScan();
    }

    void offer(Advertisement ad) {
        Active scan = active;
        if (scan == null || !scan.filter().test(ad)) return;
        devices.put(BleAddress.of(ad.address()), ad);
        scan.lane().offer(() -> scan.listener().accept(ad));
    }

    /** The watcher stopped on its own (the radio went, say): the scan is over. */
    synchronized void stopped(BleEvent.WatcherStopped event) {
        if (!event.withError() || active == null) return;
        adapter.delivery().retire(active.lane());
        active = null;
    }
}
