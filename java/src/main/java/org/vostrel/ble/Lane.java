package org.vostrel.ble;

import java.util.ArrayDeque;
import java.util.Iterator;
import java.util.concurrent.Executor;
import java.util.concurrent.RejectedExecutionException;
import java.util.function.Consumer;

/**
 * One queue of listener calls run in order, one at a time, on an executor: a subscription's
 * values, a peripheral's lifecycle, the scan's advertisements. A lane holds at most
 * {@code backlog} values (lifecycle lanes have no limit); one more drops the oldest waiting value.
 * Markers (a sync's) are never dropped and count toward no limit.
 *
 * <p>A lane runs a bounded batch per turn and then hands the executor back, so that lanes that
 * share a single thread take turns rather than one running for good.
 */
final class Lane {
    private static final ThreadLocal<Lane> RUNNING = new ThreadLocal<>();
    private static final int BATCH = 64;

    private record Item(Runnable call, boolean value) {}

    private final Executor executor;
    private final int backlog;
    private final Consumer<Throwable> failures;
    private final Runnable onFirstDrop;
    private final ArrayDeque<Item> queue = new ArrayDeque<>();
    private int waitingValues;
    private boolean scheduled;
    private boolean closed;
    private boolean dropping;
    private long dropped;

    /**
     * @param backlog the most values that wait; 0 for no limit
     * @param failures hears whatever a call throws
     * @param onFirstDrop runs (on the offering thread) at the first drop of every backlog
     */
    Lane(Executor executor, int backlog, Consumer<Throwable> failures, Runnable onFirstDrop) {
        this.executor = executor;
        this.backlog = backlog;
        this.failures = failures;
        this.onFirstDrop = onFirstDrop;
    }

    /** True on a thread that is running a listener call of some lane. */
    static boolean onListenerThread() {
        return RUNNING.get() != null;
    }

    /** True on a thread that is running a call of this lane. */
    boolean runsHere() {
        return RUNNING.get() == this;
    }

    /** Queues a value's delivery, dropping the oldest waiting value when the backlog is full. */
    void offer(Runnable call) {
        add(new Item(call, true));
    }

    /** Queues a call that is never dropped (a lifecycle event, a marker). */
    void offerAlways(Runnable call) {
        add(new Item(call, false));
    }

    /** Values dropped since the lane was made. */
    synchronized long dropped() {
        return dropped;
    }

    /**
     * No value runs any more: those waiting are discarded and later ones ignored. Calls that are
     * never dropped still run, so that a sync waiting for this lane completes.
     */
    synchronized void close() {
        closed = true;
        queue.removeIf(Item::value);
        waitingValues = 0;
    }

    private void add(Item item) {
        boolean firstDrop = false;
        synchronized (this) {
            if (closed && item.value()) return;
            if (item.value() && backlog > 0 && waitingValues >= backlog) {
                dropOldestValue();
                firstDrop = !dropping;
                dropping = true;
            }
            queue.add(item);
            if (item.value()) waitingValues++;
            if (scheduled) item = null;
            else scheduled = true;
        }
        if (firstDrop) onFirstDrop.run();
        if (item != null) schedule();
    }

    private void dropOldestValue() {
        for (Iterator<Item> it = queue.iterator(); it.hasNext();) {
            if (it.next().value()) {
                it.remove();
                waitingValues--;
                dropped++;
                return;
            }
        }
    }

    private void schedule() {
        try {
            executor.execute(this::drain);
        } catch (RejectedExecutionException refused) {
            synchronized (this) {
                scheduled = false;
            }
            failures.accept(refused);
        }
    }

    private void drain() {
        Lane outer = RUNNING.get();
        RUNNING.set(this);
        try {
            for (int i = 0; i < BATCH; i++) {
                Item next = take();
                if (next == null) return;
                run(next);
            }
            if (reschedule()) schedule();
        } finally {
            RUNNING.set(outer);
        }
    }

    /** The next call, or null (and the lane unscheduled) when none waits. */
    private synchronized Item take() {
        Item next = queue.poll();
        if (next == null) {
            scheduled = false;
            dropping = false; // caught up: a later backlog is reported anew
            return null;
        }
        if (next.value()) waitingValues--;
        return next;
    }

    private synchronized boolean reschedule() {
        if (!queue.isEmpty()) return true;
        scheduled = false;
        dropping = false;
        return false;
    }

    /**
     * Whatever a listener throws is reported and the lane goes on. A VirtualMachineError ends
     * the thread that runs it (the VM may not be able to go on), after it is reported and the
     * rest of the lane is handed to the executor again.
     */
    private void run(Item item) {
        try {
            item.call().run();
        } catch (Throwable failure) {
            failures.accept(failure);
            if (failure instanceof VirtualMachineError fatal) {
                if (reschedule()) schedule();
                throw fatal;
            }
        }
    }
}
