package org.vostrel.ble;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.wire.Advertisement;
import org.vostrel.ble.wire.EventMessage;

/**
 * Drains events, error events and (optionally) advertisements in batches on a background thread
 * and hands each to the listeners, in the order each queue delivered them. While the queues
 * deliver, it polls again at once; when a round brings nothing it rests for the idle interval.
 */
public final class EventPoller implements AutoCloseable {
    private final Ble ble;
    private final boolean advertisements;
    private final long idleNanos;
    private final List<BleListener> listeners = new CopyOnWriteArrayList<>();
    private final NativeBuffer eventBuffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
    private final NativeBuffer advertisementBuffer;
    private final Thread thread;
    private volatile boolean running = true;

    /**
     * @param advertisements also drain the advertisement queue
     * @param idleMillis how long to rest after a round that delivered nothing
     */
    public EventPoller(Ble ble, boolean advertisements, long idleMillis) {
        this.ble = ble;
        this.advertisements = advertisements;
        this.idleNanos = TimeUnit.MILLISECONDS.toNanos(Math.max(0, idleMillis));
        this.advertisementBuffer = advertisements ? new NativeBuffer(NativeBuffer.ADVERTISEMENT_BATCH_SIZE) : null;
        this.thread = new Thread(this::run, "vostrel-poller");
        this.thread.setDaemon(true);
    }

    public EventPoller addListener(BleListener listener) {
        listeners.add(listener);
        return this;
    }

    public void removeListener(BleListener listener) {
        listeners.remove(listener);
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

    private void run() {
        while (running) {
            if (pollOnce() == 0) LockSupport.parkNanos(idleNanos);
        }
    }

    /** One round over the queues; returns how much was delivered. */
    private int pollOnce() {
        int delivered = 0;
        try {
            delivered += dispatchEvents(ble.pollEvents(eventBuffer));
            delivered += dispatchEvents(ble.pollErrorEvents(eventBuffer));
            if (advertisements) {
                List<Advertisement> batch = ble.pollAdvertisements(advertisementBuffer);
                for (Advertisement advertisement : batch) {
                    for (BleListener l : listeners) deliver(() -> l.onAdvertisement(advertisement), l);
                }
                delivered += batch.size();
            }
        } catch (RuntimeException failure) {
            for (BleListener l : listeners) deliver(() -> l.onFailure(failure), l);
            delivered++;
        }
        return delivered;
    }

    private int dispatchEvents(List<EventMessage> batch) {
        for (EventMessage message : batch) {
            BleEvent event;
            try {
                event = BleEvent.decode(message);
            } catch (RuntimeException failure) {
                for (BleListener l : listeners) deliver(() -> l.onFailure(failure), l);
                continue;
            }
            for (BleListener l : listeners) deliver(() -> l.onEvent(event), l);
        }
        return batch.size();
    }

    /** A listener that throws does not stop the others or the poller; it hears of it itself. */
    private static void deliver(Runnable call, BleListener listener) {
        try {
            call.run();
        } catch (RuntimeException failure) {
            try {
                listener.onFailure(failure);
            } catch (RuntimeException ignored) {
                // Its failure handler failed too; nothing more to tell it.
            }
        }
    }
}
