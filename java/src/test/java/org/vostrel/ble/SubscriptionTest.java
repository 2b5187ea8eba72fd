package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.results.BleException;

/**
 * Subscriptions share one watch per characteristic and take their values from the one event
 * queue: every notification reaches every current listener exactly once, in arrival order.
 */
class SubscriptionTest extends AdapterTestBase {
    private static final String CCCD_WRITE = "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync";
    private Peripheral echo;
    private GattCharacteristic tx;

    @BeforeEach
    void connect() {
        echo = adapter.connect(ECHO_UART);
        tx = echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX);
    }

    private static void notifyValue(int value) {
        World.notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX, new byte[] {(byte) value});
    }

    private static List<Integer> values(List<byte[]> received) {
        List<Integer> out = new ArrayList<>();
        for (byte[] v : received) out.add(v.length == 1 ? (int) v[0] : -1000 - v.length);
        return out;
    }

    @Test
    void subscribeUnsubscribeAndResubscribeDeliverEachValueOncePerListener() throws Exception {
        long watchesBefore = World.sim().vsim_call_count(CCCD_WRITE);
        List<byte[]> first = new CopyOnWriteArrayList<>();
        List<byte[]> second = new CopyOnWriteArrayList<>();
        List<byte[]> third = new CopyOnWriteArrayList<>();

        Subscription a = echo.subscribe(tx, first::add);
        notifyValue(1);
        sync();
        Subscription b = echo.subscribe(tx, second::add);
        notifyValue(2);
        sync();
        a.close();
        notifyValue(3);
        sync();
        b.close();
        notifyValue(4);
        sync();
        Subscription c = echo.subscribe(tx, third::add);
        notifyValue(5);
        sync();
        c.close();

        assertEquals(List.of(1, 2), values(first));
        assertEquals(List.of(2, 3), values(second));
        assertEquals(List.of(5), values(third));
        assertEquals(1, World.sim().vsim_call_count(CCCD_WRITE) - watchesBefore, "the library watched once");
    }

    @Test
    void valuesArriveInOrderAndAThrowingListenerStopsNoOther() throws Exception {
        List<byte[]> received = new CopyOnWriteArrayList<>();
        echo.subscribe(tx, v -> {
            throw new IllegalStateException("listener " + v[0] + " fails");
        });
        echo.subscribe(tx, received::add);
        List<Integer> sent = new ArrayList<>();
        for (int i = 0; i < 100; i++) {
            notifyValue(i);
            sent.add(i);
        }
        sync();
        assertEquals(sent, values(received));
        assertEquals(100, failures.size());
        assertTrue(failures.get(0).getMessage().startsWith("listener 0 fails"), failures.get(0)::toString);
        failures.clear();
    }

    @Test
    void aReconnectedPeripheralWatchesAgain() throws Exception {
        long watchesBefore = World.sim().vsim_call_count(CCCD_WRITE);
        echo.subscribe(tx, v -> {});
        echo.close();
        Peripheral again = adapter.connect(ECHO_UART);
        List<byte[]> received = new CopyOnWriteArrayList<>();
        again.subscribe(again.characteristic(World.ECHO_SERVICE, World.ECHO_TX), received::add);
        notifyValue(7);
        sync();
        assertEquals(List.of(7), values(received));
        assertEquals(2, World.sim().vsim_call_count(CCCD_WRITE) - watchesBefore, "a new connection, a new watch");
    }

    @Test
    void aValueQueueHandsOverEveryValueInOrderAndEndsWithTheConnection() throws Exception {
        ValueQueue queue = echo.values(tx);
        List<byte[]> listened = new CopyOnWriteArrayList<>();
        echo.subscribe(tx, listened::add);
        for (int i = 0; i < 5; i++) notifyValue(i);
        List<Integer> taken = new ArrayList<>();
        for (int i = 0; i < 5; i++) taken.add((int) queue.take()[0]);
        assertEquals(List.of(0, 1, 2, 3, 4), taken);
        sync();
        assertEquals(taken, values(listened), "the queue and a listener share the watch");
        assertEquals(java.util.Optional.empty(), queue.poll(java.time.Duration.ofMillis(1)));

        notifyValue(9);
        World.quiesce();
        World.linkLoss(World.ECHO_UART, 0);
        assertEquals(9, queue.take()[0], "what waits can be taken after the end");
        assertThrows(BleException.NotConnected.class, queue::take);
        assertEquals(0, queue.droppedValues());
    }

    @Test
    void aValueQueueTheUserDoesNotEmptyKeepsTheNewest() throws Exception {
        reopen(s -> s.withValueBacklog(3));
        echo = adapter.connect(ECHO_UART);
        ValueQueue queue = echo.values(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX));
        for (int i = 0; i < 8; i++) notifyValue(i);
        sync();
        assertEquals(5, queue.droppedValues());
        List<Integer> taken = new ArrayList<>();
        for (int i = 0; i < 3; i++) taken.add((int) queue.take()[0]);
        assertEquals(List.of(5, 6, 7), taken);
        assertEquals(1, failures.size(), failures::toString);
        assertTrue(failures.get(0) instanceof DroppedValuesException, failures::toString);
        failures.clear();
        queue.close();
        assertThrows(IllegalStateException.class, queue::take);
    }

    /** A Flow subscriber that keeps its signals and requests only when told. */
    private static final class Taker implements java.util.concurrent.Flow.Subscriber<byte[]> {
        final java.util.concurrent.CompletableFuture<java.util.concurrent.Flow.Subscription> subscribed =
                new java.util.concurrent.CompletableFuture<>();
        final java.util.concurrent.BlockingQueue<Integer> values = new java.util.concurrent.LinkedBlockingQueue<>();
        final java.util.concurrent.CompletableFuture<Throwable> ended = new java.util.concurrent.CompletableFuture<>();

        @Override
        public void onSubscribe(java.util.concurrent.Flow.Subscription subscription) {
            subscribed.complete(subscription);
        }

        @Override
        public void onNext(byte[] value) {
            values.add((int) value[0]);
        }

        @Override
        public void onError(Throwable failure) {
            ended.complete(failure);
        }

        @Override
        public void onComplete() {
            ended.complete(null);
        }

        java.util.concurrent.Flow.Subscription subscription() throws Exception {
            return subscribed.get(20, java.util.concurrent.TimeUnit.SECONDS);
        }

        int next() throws InterruptedException {
            Integer v = values.poll(20, java.util.concurrent.TimeUnit.SECONDS);
            if (v == null) throw new AssertionError("no value came");
            return v;
        }
    }

    @Test
    void aPublisherHandsOverAsManyValuesAsRequestedAndCompletesWithTheConnection() throws Exception {
        long watchesBefore = World.sim().vsim_call_count(CCCD_WRITE);
        Taker taker = new Taker();
        echo.publisher(tx).subscribe(taker);
        taker.subscription().request(2); // from onSubscribe on, the values come
        for (int i = 0; i < 5; i++) notifyValue(i);
        assertEquals(0, taker.next());
        assertEquals(1, taker.next());
        sync();
        assertEquals(List.of(), List.copyOf(taker.values), "no more than requested");
        taker.subscription().request(Long.MAX_VALUE);
        taker.subscription().request(Long.MAX_VALUE);
        assertEquals(List.of(2, 3, 4), List.of(taker.next(), taker.next(), taker.next()));
        World.linkLoss(World.ECHO_UART, 0);
        assertEquals(null, taker.ended.get(20, java.util.concurrent.TimeUnit.SECONDS), "completed");
        assertEquals(1, World.sim().vsim_call_count(CCCD_WRITE) - watchesBefore, "the library watched once");
    }

    @Test
    void aPublishersSubscriberThatRequestsNothingOrCancelsGetsNoMore() throws Exception {
        Taker wrong = new Taker();
        Taker leaving = new Taker();
        echo.publisher(tx).subscribe(wrong);
        echo.publisher(tx).subscribe(leaving);
        wrong.subscription().request(0);
        assertTrue(wrong.ended.get(20, java.util.concurrent.TimeUnit.SECONDS) instanceof IllegalArgumentException);
        leaving.subscription().request(10);
        sync();
        leaving.subscription().cancel();
        notifyValue(1);
        sync();
        assertEquals(List.of(), List.copyOf(wrong.values));
        assertEquals(List.of(), List.copyOf(leaving.values));
        assertTrue(!leaving.ended.isDone(), "a cancelled subscriber hears nothing more");
    }

    @Test
    void aPublishersValuesNotYetRequestedWaitUpToTheBacklogTheNewestKept() throws Exception {
        reopen(s -> s.withValueBacklog(3));
        echo = adapter.connect(ECHO_UART);
        Taker taker = new Taker();
        echo.publisher(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX)).subscribe(taker);
        java.util.concurrent.Flow.Subscription subscription = taker.subscription();
        for (int i = 0; i < 8; i++) notifyValue(i);
        sync();
        subscription.request(10);
        assertEquals(List.of(5, 6, 7), List.of(taker.next(), taker.next(), taker.next()));
        assertEquals(1, failures.size(), failures::toString);
        assertTrue(failures.get(0) instanceof DroppedValuesException, failures::toString);
        failures.clear();
    }
}
