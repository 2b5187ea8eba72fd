package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.vostrel.ble.World.ECHO_SERVICE;
import static org.vostrel.ble.World.ECHO_TX;
import static org.vostrel.ble.World.ECHO_UART;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Function;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.wire.EventMessage;

/** Several Java threads draining the one event queue at once, single and batch calls mixed. */
class DrainConcurrencyTest {
    private static final int NOTIFICATIONS = 4000;
    private final Ble ble = Ble.get();

    @AfterEach
    void disconnect() {
        World.restoreDefault();
    }

    @Test
    void everyEventIsDeliveredExactlyOnce() throws Exception {
        World.reset();
        assertEquals(ConnectResult.CONNECTED, ble.connect(ECHO_UART, CacheMode.CACHED));
        assertEquals(WatchResult.WATCHING, ble.watch(ECHO_UART, ECHO_SERVICE, ECHO_TX));
        Queues.drainAll();

        Map<Integer, Integer> seen = new ConcurrentHashMap<>();
        AtomicBoolean producing = new AtomicBoolean(true);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        List<Function<NativeBuffer, List<EventMessage>>> ways = List.of(
                ble::pollEvents, ble::pollEvents, b -> ble.pollEvent(b).map(List::of).orElse(List.of()),
                b -> ble.pollEvent(b).map(List::of).orElse(List.of()));
        List<Thread> drainers = new ArrayList<>();
        for (Function<NativeBuffer, List<EventMessage>> way : ways) {
            Thread t = new Thread(() -> {
                NativeBuffer buffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
                try {
                    boolean lastRound = false;
                    while (true) {
                        List<EventMessage> got = way.apply(buffer);
                        for (EventMessage m : got) count(seen, BleEvent.decode(m));
                        if (got.isEmpty()) {
                            if (lastRound) break;
                            lastRound = !producing.get();
                        }
                    }
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            });
            t.start();
            drainers.add(t);
        }
        for (int i = 0; i < NOTIFICATIONS; i++) {
            World.notify(ECHO_UART, ECHO_SERVICE, ECHO_TX,
                    ByteBuffer.allocate(4).order(ByteOrder.LITTLE_ENDIAN).putInt(i).array());
        }
        World.quiesce();
        producing.set(false);
        for (Thread t : drainers) t.join();

        if (failure.get() != null) throw new AssertionError(failure.get());
        assertEquals(NOTIFICATIONS, seen.size(), "every notification arrived");
        assertEquals(List.of(), seen.entrySet().stream().filter(e -> e.getValue() != 1).map(Map.Entry::getKey)
                .toList(), "sequence numbers that arrived more than once");
    }

    private static void count(Map<Integer, Integer> seen, BleEvent event) {
        if (event instanceof CharacteristicChanged c && c.address() == ECHO_UART && c.value().length == 4) {
            int sequence = ByteBuffer.wrap(c.value()).order(ByteOrder.LITTLE_ENDIAN).getInt();
            seen.merge(sequence, 1, Integer::sum);
        }
    }
}
