package org.vostrel.ble;

import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.BooleanSupplier;

/**
 * The future of a sync: it completes once queued work has been handed on, and so cannot complete
 * while the thread that would hand it on waits for it. Awaiting it there (get, join) throws at
 * once; chaining on it (thenRun, ...) works anywhere.
 */
final class SyncFuture extends CompletableFuture<Void> {
    private final BooleanSupplier wouldDeadlock;
    private final String why;

    SyncFuture(BooleanSupplier wouldDeadlock, String why) {
        this.wouldDeadlock = wouldDeadlock;
        this.why = why;
    }

    @Override
    public Void get() throws InterruptedException, ExecutionException {
        refuseDeadlock();
        return super.get();
    }

    @Override
    public Void get(long timeout, TimeUnit unit) throws InterruptedException, ExecutionException, TimeoutException {
        refuseDeadlock();
        return super.get(timeout, unit);
    }

    @Override
    public Void join() {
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
