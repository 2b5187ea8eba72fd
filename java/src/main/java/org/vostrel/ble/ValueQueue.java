package org.vostrel.ble;

import java.time.Duration;
import java.util.Optional;
import java.util.concurrent.locks.Condition;
import java.util.concurrent.locks.ReentrantLock;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.WatchResult;

/**
 * A characteristic's notified values as a queue the user takes from, on any thread: a
 * subscription without a listener ({@link Peripheral#values}). At most the adapter's value
 * backlog waits; one more drops the oldest, counted in {@link #droppedValues()} and reported to
 * the adapter's failure handler once per backlog. When the connection ends, what waits can still
 * be taken, and then {@link #take()} throws.
 */
public final class ValueQueue implements Subscription {
    private final GattCharacteristic characteristic;
    private final Runnable onFirstDrop;
    private final ReentrantLock lock = new ReentrantLock();
    private final Condition arrived = lock.newCondition();
    private final Backlog<byte[]> values;
    private Subscription subscription;
    private Disconnect ended;
    private boolean closed;

    ValueQueue(GattCharacteristic characteristic, int backlog, Runnable onFirstDrop) {
        this.characteristic = characteristic;
        this.values = new Backlog<>(backlog);
        this.onFirstDrop = onFirstDrop;
    }

    void attach(Subscription made) {
        lock.lock();
        try {
            subscription = made;
        } finally {
            lock.unlock();
        }
    }

    /** The next value; waits for one. Throws NotConnected once the connection has ended and nothing waits. */
    public byte[] take() throws InterruptedException {
        lock.lock();
        try {
            while (values.isEmpty()) {
                refuseWhenOver();
                arrived.await();
            }
            return values.poll();
        } finally {
            lock.unlock();
        }
    }

    /** The next value, or empty when none arrived within {@code timeout}; throws as {@link #take()}. */
    public Optional<byte[]> poll(Duration timeout) throws InterruptedException {
        long left = timeout.toNanos();
        lock.lock();
        try {
            while (values.isEmpty()) {
                refuseWhenOver();
                if (left <= 0) return Optional.empty();
                left = arrived.awaitNanos(left);
            }
            return Optional.of(values.poll());
        } finally {
            lock.unlock();
        }
    }

    private void refuseWhenOver() {
        if (closed) throw new IllegalStateException("the value queue of " + characteristic + " is closed");
        if (ended != null) {
            BleException over = new BleException.NotConnected(WatchResult.NOT_CONNECTED);
            over.addSuppressed(new IllegalStateException("the connection ended: " + ended));
            throw over;
        }
    }

    @Override
    public GattCharacteristic characteristic() {
        return characteristic;
    }

    /** Values dropped, here or on their way, because more than the backlog waited. */
    @Override
    public long droppedValues() {
        lock.lock();
        try {
            return values.dropped() + (subscription == null ? 0 : subscription.droppedValues());
        } finally {
            lock.unlock();
        }
    }

    /** Stops the values; those waiting are dropped, and a caller waiting in take() is woken. */
    @Override
    public void close() {
        Subscription made;
        lock.lock();
        try {
            closed = true;
            values.clear();
            arrived.signalAll();
            made = subscription;
        } finally {
            lock.unlock();
        }
        if (made != null) made.close();
    }

    void put(byte[] value) {
        boolean firstDrop;
        lock.lock();
        try {
            if (closed) return;
            firstDrop = values.add(value);
            arrived.signalAll();
        } finally {
            lock.unlock();
        }
        if (firstDrop) onFirstDrop.run();
    }

    void end(Disconnect disconnect) {
        lock.lock();
        try {
            ended = disconnect;
            arrived.signalAll();
        } finally {
            lock.unlock();
        }
    }
}
