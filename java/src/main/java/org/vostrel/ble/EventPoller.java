package org.vostrel.ble;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Queue;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.EventBatch;
import org.vostrel.ble.wire.Advertisement;

/**
 * Drains events, error events and (optionally) advertisements in batches on a background thread
 * and hands each to the listeners, in the order each queue delivered them. While the queues
 * deliver, it polls again at once. When a round brings nothing it rests, first briefly and then
 * twice as long after every further empty round, up to the idle interval: an idle poller wakes a
 * few hundred times a second at most, and a busy one never sleeps. {@link #wake()} ends a rest
 * at once (a caller that expects events soon may call it).
 */
public final class EventPoller implements AutoCloseable {
    private final Ble ble;
    private final boolean advertisements;
    private final long idleNanos;
    /*
     * Copied on every change and published whole through the volatile field: a round reads it
     * once per message and walks that array, which no one changes after its publication; no
     * iterator is made per message.
     */
    private volatile BleListener[] listeners = new BleListener[0];
    private final NativeBuffer eventBuffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
    private final NativeBuffer advertisementBuffer;
    private final Thread thread;
    private volatile boolean running = true;
    private final Queue<CompletableFuture<Void>> syncRequests =
            new ConcurrentLinkedQueue<>();
    private volatile boolean woken;

    /** The first rest after a round that delivered something; it doubles up to the idle interval. */
    static final long FIRST_REST_NANOS = TimeUnit.MICROSECONDS.toNanos(50);

    /**
     * @param advertisements also drain the advertisement queue
     * @param idleMillis the longest rest between rounds that deliver nothing (the most an event
     *     waits in an idle library before it is taken); at least 1 ms
     */
    public EventPoller(Ble ble, boolean advertisements, long idleMillis) {
        this.ble = ble;
        this.advertisements = advertisements;
        this.idleNanos = TimeUnit.MILLISECONDS.toNanos(Math.max(1, idleMillis));
        this.advertisementBuffer = advertisements ? new NativeBuffer(NativeBuffer.ADVERTISEMENT_BATCH_SIZE) : null;
        this.thread = new Thread(this::run, "vostrel-poller");
        this.thread.setDaemon(true);
    }

    public synchronized EventPoller addListener(BleListener listener) {
        BleListener[] more = Arrays.copyOf(listeners, listeners.length + 1);
        more[more.length - 1] = listener;
        listeners = more;
        return this;
    }

    /** Removes the first registration of {@code listener}, if any. */
    public synchronized void removeListener(BleListener listener) {
        List<BleListener> fewer = new ArrayList<>(Arrays.asList(listeners));
        if (fewer.remove(listener)) listeners = fewer.toArray(new BleListener[0]);
    }

    public EventPoller start() {
        thread.start();
        return this;
    }

    /** Stops polling after the current round; what the queues still hold stays there. */
    @Override
    public void close() {
        running = false;
        LockSupport.unpark(thread);
        if (Thread.currentThread() == thread) return; // closed from a listener: the round ends the thread
        boolean interrupted = false;
        while (thread.isAlive()) {
            try {
                thread.join();
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) Thread.currentThread().interrupt();
    }

    /** Ends the current rest: the next round starts now and rests begin short again. */
    public void wake() {
        woken = true;
        LockSupport.unpark(thread);
    }

    /**
     * Completes once everything that was queued in the library when it was called has been handed
     * to the listeners: after the first round that starts later and finds every queue empty.
     * Listeners run on the poller's thread; awaiting the future there throws
     * IllegalStateException at once rather than wait for good.
     */
    public CompletableFuture<Void> sync() {
        CompletableFuture<Void> done = new GuardedFuture<>(() -> Thread.currentThread() == thread,
                "sync() awaited on the poller's own thread (inside a listener): it completes only after that"
                        + " thread's next round, which cannot start while it waits. Chain on the future instead"
                        + " (thenRun), or await it on another thread.");
        syncRequests.add(done);
        if (!running) done.completeExceptionally(new IllegalStateException("the poller is closed"));
        wake();
        return done;
    }

    private void run() {
        List<CompletableFuture<Void>> waiting = new ArrayList<>();
        Throwable ended = new IllegalStateException("the poller is closed");
        try {
            poll(waiting);
        } catch (Throwable fatal) {
            // Only a VirtualMachineError gets here, reported already; no sync may wait for good.
            running = false;
            ended = new IllegalStateException("the poller ended: " + fatal, fatal);
            throw fatal;
        } finally {
            for (CompletableFuture<Void> r : waiting) r.completeExceptionally(ended);
            for (CompletableFuture<Void> r; (r = syncRequests.poll()) != null;) r.completeExceptionally(ended);
        }
    }

    private void poll(List<CompletableFuture<Void>> waiting) {
        long rest = 0;
        while (running) {
            for (CompletableFuture<Void> r; (r = syncRequests.poll()) != null;) waiting.add(r);
            if (pollOnce() > 0) {
                rest = 0;
                continue;
            }
            waiting.forEach(r -> r.complete(null));
            waiting.clear();
            if (woken) {
                woken = false;
                rest = 0;
                continue;
            }
            rest = rest == 0 ? Math.min(FIRST_REST_NANOS, idleNanos) : Math.min(rest * 2, idleNanos);
            if (rest > 0) LockSupport.parkNanos(this, rest);
        }
    }

    /** One round over the queues; returns how much was delivered. */
    private int pollOnce() {
        int delivered = 0;
        try {
            delivered += dispatchEvents(ble.pollEventBatch(eventBuffer));
            delivered += dispatchEvents(ble.pollErrorEventBatch(eventBuffer));
            if (advertisements) {
                List<Advertisement> batch = ble.pollAdvertisements(advertisementBuffer);
                for (Advertisement advertisement : batch) {
                    for (BleListener l : listeners) deliver(() -> l.onAdvertisement(advertisement), l);
                }
                delivered += batch.size();
            }
        } catch (ReportedFatal reported) {
            throw reported.fatal;
        } catch (Throwable failure) {
            // The library's bytes, or the poller's own reading of them: reported, and the next round goes on.
            for (BleListener l : listeners) deliver(() -> l.onFailure(failure), l);
            if (failure instanceof VirtualMachineError fatal) throw fatal;
            delivered++;
        }
        return delivered;
    }

    /* Each message becomes its event straight from the buffer; one that breaks its layout is reported and skipped. */
    private int dispatchEvents(EventBatch batch) {
        int count = batch.remaining();
        while (batch.hasNext()) {
            BleEvent event;
            try {
                event = batch.next();
            } catch (RuntimeException failure) {
                for (BleListener l : listeners) deliver(() -> l.onFailure(failure), l);
                continue;
            }
            // No lambda per message and listener: this is the stream's path.
            for (BleListener l : listeners) {
                try {
                    l.onEvent(event);
                } catch (Throwable failure) {
                    failed(l, failure);
                }
            }
        }
        return count;
    }

    /**
     * Whatever a listener throws does not stop the others or the poller; it hears of it itself.
     * A VirtualMachineError is reported too and then ends the poller: the VM may not be able to
     * go on.
     */
    private static void deliver(Runnable call, BleListener listener) {
        try {
            call.run();
        } catch (Throwable failure) {
            failed(listener, failure);
        }
    }

    private static void failed(BleListener listener, Throwable failure) {
        try {
            listener.onFailure(failure);
        } catch (Throwable ignored) {
            // Its failure handler failed too; nothing more to tell it.
        }
        if (failure instanceof VirtualMachineError fatal) throw new ReportedFatal(fatal);
    }

    /** A listener's VirtualMachineError on its way out of the round, reported once already. */
    private static final class ReportedFatal extends RuntimeException {
        private static final long serialVersionUID = 1L;
        final transient VirtualMachineError fatal;

        ReportedFatal(VirtualMachineError fatal) {
            super(fatal);
            this.fatal = fatal;
        }
    }
}
