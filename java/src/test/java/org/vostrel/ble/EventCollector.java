package org.vostrel.ble;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Predicate;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.wire.Advertisement;

/** A listener that keeps what a poller delivers and lets a test wait for it, with a generous deadline. */
final class EventCollector implements BleListener {
    static final Duration DEADLINE = Duration.ofSeconds(20);

    private final List<BleEvent> events = new ArrayList<>();
    private final List<Advertisement> advertisements = new ArrayList<>();
    private final List<Throwable> failures = new ArrayList<>();

    @Override
    public synchronized void onEvent(BleEvent event) {
        events.add(event);
        notifyAll();
    }

    @Override
    public synchronized void onAdvertisement(Advertisement advertisement) {
        advertisements.add(advertisement);
        notifyAll();
    }

    @Override
    public synchronized void onFailure(Throwable failure) {
        failures.add(failure);
        notifyAll();
    }

    synchronized List<BleEvent> events() {
        return List.copyOf(events);
    }

    synchronized List<Advertisement> advertisements() {
        return List.copyOf(advertisements);
    }

    synchronized List<Throwable> failures() {
        return List.copyOf(failures);
    }

    synchronized void clear() {
        events.clear();
        advertisements.clear();
    }

    /** Waits until {@code count} events match; returns them. */
    <T extends BleEvent> List<T> awaitEvents(Class<T> type, Predicate<T> test, int count) {
        return await(() -> events.stream().filter(type::isInstance).map(type::cast).filter(test).toList(), count,
                type.getSimpleName());
    }

    List<Advertisement> awaitAdvertisements(Predicate<Advertisement> test, int count) {
        return await(() -> advertisements.stream().filter(test).toList(), count, "advertisement");
    }

    private synchronized <T> List<T> await(java.util.function.Supplier<List<T>> matching, int count, String what) {
        long end = System.nanoTime() + DEADLINE.toNanos();
        List<T> found = matching.get();
        while (found.size() < count) {
            long left = end - System.nanoTime();
            if (left <= 0) {
                throw new AssertionError("waited in vain for " + count + " " + what + ", got " + found.size()
                        + "; all events: " + events + "; failures: " + failures);
            }
            try {
                wait(Math.max(1, left / 1_000_000));
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new AssertionError("interrupted");
            }
            found = matching.get();
        }
        return found;
    }
}
