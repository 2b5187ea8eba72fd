package org.vostrel.ble;

import java.time.Duration;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletionException;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;
import java.util.function.Supplier;

/**
 * Runs the library's blocking calls on threads of their own so that callers get futures with
 * timeouts. Threads are daemons, made as calls need them and ended when idle.
 */
final class Calls {
    private static final AtomicInteger COUNT = new AtomicInteger();
    private static final ThreadFactory DAEMONS = r -> {
        Thread t = new Thread(r, "vostrel-call-" + COUNT.incrementAndGet());
        t.setDaemon(true);
        return t;
    };
    private static final ExecutorService CALLS = Executors.newCachedThreadPool(DAEMONS);
    private static final ScheduledThreadPoolExecutor TIMER = new ScheduledThreadPoolExecutor(1, r -> {
        Thread t = new Thread(r, "vostrel-timeouts");
        t.setDaemon(true);
        return t;
    });

    static {
        // A call that ends in time takes its timeout out of the queue with it.
        TIMER.setRemoveOnCancelPolicy(true);
    }

    private Calls() {}

    /**
     * The future's result, for the blocking forms: its typed exception as it is, a timeout as a
     * {@link BleTimeoutException}.
     */
    static <T> T await(BleFuture<T> future) {
        try {
            return future.get();
        } catch (ExecutionException failed) {
            Throwable cause = failed.getCause();
            if (cause instanceof TimeoutException timeout) throw new BleTimeoutException(timeout);
            if (cause instanceof RuntimeException runtime) throw runtime;
            if (cause instanceof Error error) throw error;
            throw new CompletionException(cause);
        } catch (InterruptedException interrupted) {
            Thread.currentThread().interrupt();
            CancellationException stopped = new CancellationException("interrupted while waiting for the library");
            stopped.initCause(interrupted);
            throw stopped;
        }
    }

    /** Runs {@code action} on a call thread after {@code delay}. */
    static void after(Duration delay, Runnable action) {
        TIMER.schedule(() -> CALLS.execute(action), delay.toNanos(), TimeUnit.NANOSECONDS);
    }

    /**
     * Runs {@code call}; the future fails with a TimeoutException after {@code timeout}. A result
     * that arrives after that goes to {@code undoLate}.
     */
    static <T> BleFuture<T> run(String what, Duration timeout, Supplier<T> call, Consumer<T> undoLate) {
        BleFuture<T> future = new BleFuture<>();
        CALLS.execute(() -> {
            try {
                T result = call.get();
                if (!future.complete(result)) undoLate.accept(result);
            } catch (Throwable failure) {
                future.completeExceptionally(failure instanceof CompletionException c && c.getCause() != null
                        ? c.getCause() : failure);
            } finally {
                future.markSettled();
            }
        });
        ScheduledFuture<?> timer = TIMER.schedule(() -> future.completeExceptionally(
                new TimeoutException(what + " did not finish within " + timeout)), timeout.toNanos(), TimeUnit.NANOSECONDS);
        future.whenComplete((result, failure) -> timer.cancel(false));
        return future;
    }
}
