package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.vostrel.ble.World.ECHO_SERVICE;
import static org.vostrel.ble.World.ECHO_TX;
import static org.vostrel.ble.World.ECHO_UART;

import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.ConnectionLost;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;

/** The poller hands events from both queues to every listener, whatever one of them does. */
class EventPollerTest {
    private final Ble ble = Ble.get();

    @AfterEach
    void back() {
        World.restoreDefault();
    }

    @Test
    void aListenerThatThrowsStopsNeitherThePollerNorTheOthers() {
        World.reset();
        assertEquals(ConnectResult.CONNECTED, ble.connect(ECHO_UART, CacheMode.CACHED));
        assertEquals(WatchResult.WATCHING, ble.watch(ECHO_UART, ECHO_SERVICE, ECHO_TX));
        assertEquals(SessionCallback.ACTIVATED, ble.watchSession(ECHO_UART));
        AtomicInteger failuresHeard = new AtomicInteger();
        BleListener throwing = new BleListener() {
            @Override
            public void onEvent(BleEvent event) {
                throw new IllegalStateException("listener fault");
            }

            @Override
            public void onFailure(Throwable failure) {
                if (failure.getMessage().equals("listener fault")) failuresHeard.incrementAndGet();
            }
        };
        EventCollector collected = new EventCollector();
        EventPoller poller = new EventPoller(ble, false, 1).addListener(throwing).addListener(collected).start();
        try {
            for (int i = 0; i < 3; i++) World.notify(ECHO_UART, ECHO_SERVICE, ECHO_TX, new byte[] {(byte) i});
            World.quiesce(); // the values are out before the link goes
            World.linkLoss(ECHO_UART, 0);
            List<CharacteristicChanged> values = collected.awaitEvents(CharacteristicChanged.class, e -> true, 3);
            assertEquals(List.of(0, 1, 2), values.stream().map(e -> (int) e.value()[0]).toList(), "in queue order");
            collected.awaitEvents(ConnectionLost.class, e -> e.address() == ECHO_UART, 1);
        } finally {
            poller.close();
        }
        assertTrue(failuresHeard.get() >= 4, "the throwing listener heard of each of its faults");
        assertEquals(List.of(), collected.failures());
    }

    @Test
    void aVirtualMachineErrorIsReportedOnceAndThenEndsThePollerWithoutLeavingASyncWaiting() throws Exception {
        World.reset();
        assertEquals(ConnectResult.CONNECTED, ble.connect(ECHO_UART, CacheMode.CACHED));
        assertEquals(WatchResult.WATCHING, ble.watch(ECHO_UART, ECHO_SERVICE, ECHO_TX));
        StackOverflowError fatal = new StackOverflowError("a listener that recursed too deep");
        List<Throwable> heard = new CopyOnWriteArrayList<>();
        CountDownLatch entered = new CountDownLatch(1);
        CountDownLatch go = new CountDownLatch(1);
        BleListener failing = new BleListener() {
            @Override
            public void onEvent(BleEvent event) {
                entered.countDown();
                try {
                    go.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                throw fatal;
            }

            @Override
            public void onFailure(Throwable failure) {
                heard.add(failure);
            }
        };
        EventPoller poller = new EventPoller(ble, false, 1).addListener(failing).start();
        try {
            World.notify(ECHO_UART, ECHO_SERVICE, ECHO_TX, new byte[] {1});
            assertTrue(entered.await(20, TimeUnit.SECONDS));
            CompletableFuture<Void> sync = poller.sync();
            go.countDown();
            ExecutionException failed = assertThrows(
                    ExecutionException.class, () -> sync.get(20, TimeUnit.SECONDS));
            assertTrue(failed.getCause().getCause() == fatal, failed::toString);
            assertEquals(List.of(fatal), heard, "reported once");
        } finally {
            poller.close();
        }
    }
}
