package org.vostrel.ble;

import java.util.Objects;
import java.util.concurrent.Flow;

/**
 * A characteristic's notified values as a {@link Flow.Publisher}: each subscriber gets the values
 * that arrive after its {@code onSubscribe}, as many as it requests, in order, on the adapter's listener
 * executor, one signal at a time. Values it has not requested yet wait, at most the adapter's
 * value backlog of them (one more drops the oldest; the first drop of every backlog is reported
 * to the adapter's failure handler). When the connection ends the subscriber gets what waits (as
 * requested) and then {@code onComplete}; a failure to subscribe ends it with {@code onError}.
 */
final class ValuePublisher implements Flow.Publisher<byte[]> {
    private final Peripheral peripheral;
    private final GattCharacteristic characteristic;

    ValuePublisher(Peripheral peripheral, GattCharacteristic characteristic) {
        this.peripheral = peripheral;
        this.characteristic = characteristic;
    }

    @Override
    public void subscribe(Flow.Subscriber<? super byte[]> subscriber) {
        Objects.requireNonNull(subscriber, "subscriber");
        new Demand(subscriber).start();
    }

    private final class Demand implements Flow.Subscription {
        private final Flow.Subscriber<? super byte[]> subscriber;
        private final BleAdapter adapter = peripheral.adapter();
        private final int backlog = adapter.settings().valueBacklog();
        /* Every signal to the subscriber runs on this lane, so they never overlap. */
        private final Lane signals = adapter.delivery().lifecycleLane();
        private final Backlog<byte[]> waiting = new Backlog<>(backlog);
        private long requested;
        private boolean ended;
        private boolean drainQueued;
        private boolean done;
        private Throwable failure;
        private Subscription values;

        Demand(Flow.Subscriber<? super byte[]> subscriber) {
            this.subscriber = subscriber;
        }

        /* The subscriber hears onSubscribe once the values are coming: what it requests then arrives. */
        void start() {
            // Taking a value is all this listener does, so it runs where the value is handed on.
            peripheral.subscribeAsync(characteristic, this::arrived, Runnable::run,
                    adapter.settings().operationTimeout()).whenComplete((made, failed) -> {
                        signals.offerAlways(() -> subscriber.onSubscribe(this));
                        if (failed != null) finish(failed);
                        else attach(made);
                    });
        }

        private void attach(Subscription made) {
            boolean cancelled;
            synchronized (this) {
                values = made;
                cancelled = done || failure != null;
            }
            if (cancelled) made.close();
            peripheral.whenEnded(d -> finish(null));
        }

        private void arrived(byte[] value) {
            boolean firstDrop;
            synchronized (this) {
                if (done) return;
                firstDrop = waiting.add(value);
            }
            if (firstDrop) adapter.reportDropped(characteristic);
            drainSoon();
        }

        @Override
        public void request(long n) {
            if (n <= 0) {
                // The stream ends with the failure and the values stop.
                Subscription made;
                synchronized (this) {
                    waiting.clear();
                    made = values;
                }
                if (made != null) made.close();
                finish(new IllegalArgumentException("a request of " + n + " values; it must be above zero"));
                return;
            }
            synchronized (this) {
                requested = requested + n < 0 ? Long.MAX_VALUE : requested + n;
            }
            drainSoon();
        }

        @Override
        public void cancel() {
            Subscription made;
            synchronized (this) {
                done = true;
                waiting.clear();
                made = values;
            }
            if (made != null) made.close();
            adapter.delivery().retire(signals);
        }

        private void finish(Throwable cause) {
            synchronized (this) {
                if (ended) return;
                ended = true;
                failure = cause;
            }
            drainSoon();
        }

        /* One drain waits on the lane at most, however many values arrive meanwhile: the lane stays bounded. */
        private void drainSoon() {
            synchronized (this) {
                if (drainQueued) return;
                drainQueued = true;
            }
            signals.offerAlways(this::drain);
        }

        /* On the signal lane. */
        private void drain() {
            synchronized (this) {
                drainQueued = false;
            }
            while (true) {
                byte[] next;
                synchronized (this) {
                    if (done) return;
                    if (failure != null || ended && waiting.isEmpty()) break;
                    if (requested == 0 || waiting.isEmpty()) return;
                    next = waiting.poll();
                    if (requested != Long.MAX_VALUE) requested--;
                }
                try {
                    subscriber.onNext(next);
                } catch (Throwable thrown) {
                    cancel(); // a subscriber that throws gets nothing more; the lane reports what it threw
                    throw thrown;
                }
            }
            Throwable cause;
            synchronized (this) {
                done = true;
                cause = failure;
            }
            adapter.delivery().retire(signals);
            if (cause != null) subscriber.onError(cause);
            else subscriber.onComplete();
        }
    }
}
