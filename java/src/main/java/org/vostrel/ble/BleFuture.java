package org.vostrel.ble;

import java.util.concurrent.CompletableFuture;

/**
 * The future of one call into the library. It completes with the result, exceptionally with the
 * typed {@link org.vostrel.ble.results.BleException}, or with a
 * {@link java.util.concurrent.TimeoutException} when the call outlasts its timeout. The library's
 * call itself cannot be interrupted: it goes on, and when it ends after the timeout its result is
 * undone where it holds something (a connection is disconnected, a subscription dropped) and
 * ignored otherwise. {@link #settled()} tells when that has happened.
 */
public final class BleFuture<T> extends CompletableFuture<T> {
    private final CompletableFuture<Void> settled = new CompletableFuture<>();

    BleFuture() {}

    /** Completes when the library's call has returned and a late result has been undone. */
    public CompletableFuture<Void> settled() {
        return settled.copy();
    }

    void markSettled() {
        settled.complete(null);
    }

    /** Futures derived from this one are plain ones. */
    @Override
    public <U> CompletableFuture<U> newIncompleteFuture() {
        return new CompletableFuture<>();
    }
}
