package org.vostrel.ble;

import java.util.List;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.Executor;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.SynchronousQueue;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;

/**
 * An adapter's listener lanes: made on its executor, with its backlog, reporting to its failure
 * handler; and the sync that waits until every lane has run what it held.
 */
final class Delivery {
    private static final AtomicInteger THREADS = new AtomicInteger();
    /* The default executor: daemon threads made as lanes have work and ended after a minute idle. */
    private static final ExecutorService DEFAULT = new ThreadPoolExecutor(0, Integer.MAX_VALUE, 60, TimeUnit.SECONDS,
            new SynchronousQueue<>(), r -> {
                Thread t = new Thread(r, "vostrel-listener-" + THREADS.incrementAndGet());
                t.setDaemon(true);
                return t;
            });
    /* Failures of failures are not reported again: that way lies a loop. */
    private static final Consumer<Throwable> IGNORED = failure -> {};

    private final Executor executor;
    private final int backlog;
    private final Lane failureLane;
    private final Set<Lane> lanes = ConcurrentHashMap.newKeySet();
    private volatile Consumer<Throwable> failures;

    Delivery(BleSettings settings, Consumer<Throwable> failures) {
        this.executor = settings.listenerExecutor() != null ? settings.listenerExecutor() : DEFAULT;
        this.backlog = settings.valueBacklog();
        this.failures = failures;
        this.failureLane = new Lane(executor, backlog, IGNORED, () -> {});
    }

    void onFailure(Consumer<Throwable> handler) {
        failures = handler;
    }

    /** Hands {@code failure} to the failure handler, on its lane. */
    void report(Throwable failure) {
        failureLane.offer(() -> failures.accept(failure));
    }

    /** A lane of values on the adapter's executor, or on {@code own} when not null. */
    Lane valueLane(Executor own, Runnable onFirstDrop) {
        return register(new Lane(own != null ? own : executor, backlog, this::report, onFirstDrop));
    }

    /** A lane of lifecycle events: never dropped. */
    Lane lifecycleLane() {
        return register(new Lane(executor, 0, this::report, () -> {}));
    }

    /** The lanes a sync waits for now. */
    int lanes() {
        return lanes.size();
    }

    private Lane register(Lane lane) {
        lanes.add(lane);
        return lane;
    }

    /** The lane stops, and what waits in it is dropped. */
    void close(Lane lane) {
        lanes.remove(lane);
        lane.close();
    }

    /** The lane runs what it holds, and is no longer waited for by later syncs. */
    void retire(Lane lane) {
        lane.offerAlways(() -> lanes.remove(lane));
    }

    /**
     * Completes {@code done} once every lane has run what it holds now, and then the failure
     * handler has heard what those calls threw.
     */
    void afterQueued(CompletableFuture<Void> done) {
        List<Lane> now = List.copyOf(lanes);
        AtomicInteger left = new AtomicInteger(now.size() + 1);
        Runnable failuresLast = () -> failureLane.offerAlways(() -> done.complete(null));
        Runnable arrived = () -> {
            if (left.decrementAndGet() == 0) failuresLast.run();
        };
        for (Lane lane : now) lane.offerAlways(arrived);
        arrived.run();
    }

    /** Every lane stops; the failure handler's last. */
    void closeAll() {
        for (Lane lane : List.copyOf(lanes)) close(lane);
        failureLane.close();
    }
}
