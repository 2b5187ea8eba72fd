package org.vostrel.ble;

import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.BooleanSupplier;

/**
 * A future that a listener thread completes (a sync's, a scan's end), and so cannot complete
 * while that thread waits for it. Awaiting it there (get, join) throws at once; chaining on it
 * (thenRun, ...) works anywhere.
 */
final class GuardedFuture<T> extends CompletableFuture<T> {
    private final BooleanSupplier wouldDeadlock;
    private final String why;

    GuardedFuture(BooleanSupplier wouldDeadlock, String why) {
        this.wouldDeadlock = wouldDeadlock;
        this.why = why;
    }

    @Override
    public T get() throws InterruptedException, ExecutionException {
        refuseDeadlock();
        return super.get();
    }

    @Override
    public T get(long timeout, TimeUnit unit) throws InterruptedException, ExecutionException, TimeoutException {
        refuseDeadlock();
        return super.get(timeout, unit);
    }

    @Override
    public T join() {
        refuseDeadlock();
        return super.join();
    }

    private void refuseDeadlock() {
        if (!isDone() && wouldDeadlock.getAsBoolean()) throw new IllegalStateException(why);
    }

    /** Futures derived from this one are plain ones. */
    @Override
    public <U> CompletableFuture<U> newIncompleteFuture() {
        return new CompletableFuture<>();
    }
}
