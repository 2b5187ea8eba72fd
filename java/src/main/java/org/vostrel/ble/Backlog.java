package org.vostrel.ble;

import java.util.ArrayDeque;

/**
 * Values waiting for a taker that may fall behind: at most {@code limit} of them, one more drops
 * the oldest. A run of drops begins at the first drop after the taker had caught up (found it
 * empty), and {@link #add} says when, so that each run is reported once. Its owner locks it.
 */
final class Backlog<T> {
    private final int limit;
    private final ArrayDeque<T> items = new ArrayDeque<>();
    private boolean dropping;
    private long dropped;

    Backlog(int limit) {
        this.limit = limit;
    }

    /** Adds {@code item}; true when that dropped the oldest and so began a run of drops. */
    boolean add(T item) {
        boolean firstDrop = false;
        if (items.size() >= limit) {
            items.poll();
            dropped++;
            firstDrop = !dropping;
            dropping = true;
        } else if (items.isEmpty()) {
            dropping = false;
        }
        items.add(item);
        return firstDrop;
    }

    /** The oldest item, or null. */
    T poll() {
        return items.poll();
    }

    boolean isEmpty() {
        return items.isEmpty();
    }

    void clear() {
        items.clear();
    }

    long dropped() {
        return dropped;
    }
}
