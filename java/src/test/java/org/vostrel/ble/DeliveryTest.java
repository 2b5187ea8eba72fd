package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Listeners run off the poller's thread, each subscription's values in order: one that is held
 * holds back neither another device's values nor its lifecycle, and a backlog it cannot keep up
 * with is bounded.
 */
class DeliveryTest extends AdapterTestBase {
    private static final byte[] MARK = {1, 2, 3};
    private final CountDownLatch release = new CountDownLatch(1);

    @AfterEach
    void releaseHeldListeners() {
        release.countDown();
    }

    private static void echoValue(int value) {
        World.notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX, new byte[] {(byte) value});
    }

    /** A listener that takes values and holds the first one until the test lets it go. */
    private java.util.function.Consumer<byte[]> holding(List<Integer> got, CountDownLatch entered) {
        return v -> {
            got.add((int) v[0]);
            entered.countDown();
            try {
                release.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        };
    }

    /** The heart-rate sensor's subscription that completes {@code marked} when it hears MARK. */
    private Subscription heartRateMark(Peripheral pulse, CompletableFuture<Thread> marked) {
        return pulse.subscribe(pulse.characteristic("180D", "2A37"), v -> {
            if (Arrays.equals(v, MARK)) marked.complete(Thread.currentThread());
        });
    }

    private static void markHeartRate() {
        World.notify(World.HEART_RATE, World.HEART_RATE_SERVICE, World.HEART_RATE_MEASUREMENT, MARK);
    }

    @Test
    void aHeldListenerHoldsBackNoOtherDeviceNorItsLinkLoss() throws Exception {
        Peripheral echo = adapter.connect(ECHO_UART);
        Peripheral pulse = adapter.connect(HEART_RATE);
        List<Integer> echoed = new CopyOnWriteArrayList<>();
        CountDownLatch held = new CountDownLatch(1);
        echo.subscribe(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX), holding(echoed, held));
        CompletableFuture<Thread> marked = new CompletableFuture<>();
        heartRateMark(pulse, marked);
        CompletableFuture<Disconnect> lost = new CompletableFuture<>();
        pulse.onDisconnect(lost::complete);

        echoValue(1);
        echoValue(2);
        assertTrue(held.await(20, TimeUnit.SECONDS), "the echo listener took its first value");
        markHeartRate();
        Thread listener = marked.get(20, TimeUnit.SECONDS);
        assertFalse(listener.getName().equals("vostrel-poller"), "listeners run off the poller's thread");
        World.linkLoss(World.HEART_RATE, 3);
        assertEquals(3, lost.get(20, TimeUnit.SECONDS).bluetoothError());
        assertEquals(List.of(1), echoed, "still held");

        release.countDown();
        sync();
        assertEquals(List.of(1, 2), echoed, "in order once let go");
        assertEquals(List.of(), failures);
    }

    @Test
    void aBacklogKeepsTheNewestValuesAndCountsAndReportsTheDroppedOnes() throws Exception {
        reopen(s -> s.withValueBacklog(4));
        Peripheral echo = adapter.connect(ECHO_UART);
        Peripheral pulse = adapter.connect(HEART_RATE);
        List<Integer> echoed = new CopyOnWriteArrayList<>();
        CountDownLatch held = new CountDownLatch(1);
        Subscription slow = echo.subscribe(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX),
                holding(echoed, held));
        CompletableFuture<Thread> marked = new CompletableFuture<>();
        heartRateMark(pulse, marked);

        echoValue(0);
        assertTrue(held.await(20, TimeUnit.SECONDS));
        for (int i = 1; i <= 10; i++) echoValue(i);
        World.quiesce(); // the ten are in the library's queue
        markHeartRate(); // queued after the ten, so once it is heard the ten have been handed on
        marked.get(20, TimeUnit.SECONDS);
        release.countDown();
        sync();

        assertEquals(List.of(0, 7, 8, 9, 10), echoed, "the one in hand, then the newest four");
        assertEquals(6, slow.droppedValues());
        assertEquals(1, failures.size(), "one report per backlog: " + failures);
        DroppedValuesException dropped = assertInstanceOf(DroppedValuesException.class, failures.get(0));
        assertEquals(slow.characteristic(), dropped.characteristic());
        failures.clear();

        echoValue(11);
        sync();
        assertEquals(List.of(0, 7, 8, 9, 10, 11), echoed, "a listener that caught up gets every value");
    }

    @Test
    void listenersRunOnTheExecutorTheUserChose() throws Exception {
        ExecutorService adapters = Executors.newSingleThreadExecutor(r -> new Thread(r, "users-adapter-thread"));
        ExecutorService ones = Executors.newSingleThreadExecutor(r -> new Thread(r, "users-subscription-thread"));
        try {
            reopen(s -> s.withListenerExecutor(adapters));
            Peripheral echo = adapter.connect(ECHO_UART);
            Peripheral pulse = adapter.connect(HEART_RATE);
            List<String> threads = new CopyOnWriteArrayList<>();
            echo.subscribe(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX),
                    v -> threads.add(Thread.currentThread().getName()), ones);
            CompletableFuture<Thread> marked = new CompletableFuture<>();
            heartRateMark(pulse, marked);
            echoValue(1);
            markHeartRate();
            assertEquals("users-adapter-thread", marked.get(20, TimeUnit.SECONDS).getName());
            sync();
            assertEquals(List.of("users-subscription-thread"), threads);
        } finally {
            adapter.close();
            adapters.shutdown();
            ones.shutdown();
        }
    }

    @Test
    void awaitingSyncInsideAListenerFailsAtOnceAndSaysWhy() throws Exception {
        Peripheral echo = adapter.connect(ECHO_UART);
        CompletableFuture<Throwable> awaited = new CompletableFuture<>();
        echo.subscribe(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX), v -> {
            try {
                adapter.sync().get(EventCollector.DEADLINE.toSeconds(), TimeUnit.SECONDS);
                awaited.complete(null);
            } catch (Throwable failure) {
                awaited.complete(failure);
            }
        });
        echoValue(1);
        Throwable refused = awaited.get(EventCollector.DEADLINE.toSeconds() * 2, TimeUnit.SECONDS);
        IllegalStateException why = assertInstanceOf(IllegalStateException.class, refused);
        assertTrue(why.getMessage().contains("listener"), why::getMessage);
        List<Integer> after = new ArrayList<>();
        CompletableFuture<Void> chained = adapter.sync().thenRun(() -> after.add(1));
        sync();
        chained.get(20, TimeUnit.SECONDS);
        assertEquals(List.of(1), after, "a sync chained on, rather than awaited, completes");
    }

    @Test
    void connectionsAndSubscriptionsThatEndLeaveNoLaneBehind() throws Exception {
        sync();
        int before = adapter.delivery().lanes();
        for (int i = 0; i < 50; i++) {
            Peripheral echo = adapter.connect(ECHO_UART);
            GattCharacteristic tx = echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX);
            echo.subscribe(tx, v -> {}).close();
            echo.subscribe(tx, v -> {});
            echo.values(tx);
            CompletableFuture<Void> published = new CompletableFuture<>();
            echo.publisher(tx).subscribe(new java.util.concurrent.Flow.Subscriber<byte[]>() {
                @Override
                public void onSubscribe(java.util.concurrent.Flow.Subscription subscription) {
                    subscription.request(Long.MAX_VALUE);
                    published.complete(null);
                }

                @Override
                public void onNext(byte[] value) {}

                @Override
                public void onError(Throwable failure) {}

                @Override
                public void onComplete() {}
            });
            published.get(20, TimeUnit.SECONDS);
            echo.onDisconnect(d -> {});
            if (i % 2 == 0) echo.close();
            else World.linkLoss(World.ECHO_UART, 0);
            sync();
        }
        try (BleScanner.Scan scan = adapter.scanner().start(ScanFilter.any(), ad -> {})) {
            sync();
        }
        sync();
        assertEquals(before, adapter.delivery().lanes());
        assertEquals(List.of(), failures);
    }
}
