package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Whatever a listener throws, once, delivery goes on: the other listener and the throwing one
 * itself get every later value, sync() completes, and the throwable reaches onFailure.
 */
class ListenerFailureTest extends AdapterTestBase {
    static Stream<Throwable> thrown() {
        return Stream.of(new AssertionError("a failed assertion in a listener"),
                new IllegalStateException("a runtime exception in a listener"),
                new ExceptionInInitializerError("a class that failed to initialise"),
                // A VM-fatal error may end the thread that delivered it, but it is reported first.
                new StackOverflowError("a listener that recursed too deep"));
    }

    @ParameterizedTest
    @MethodSource("thrown")
    void aListenerThatThrowsOnceStopsNoDelivery(Throwable failure) throws Exception {
        Peripheral echo = adapter.connect(ECHO_UART);
        GattCharacteristic tx = echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX);
        AtomicBoolean thrownOnce = new AtomicBoolean();
        List<Integer> throwingGot = new CopyOnWriteArrayList<>();
        List<Integer> otherGot = new CopyOnWriteArrayList<>();
        echo.subscribe(tx, v -> {
            throwingGot.add((int) v[0]);
            if (thrownOnce.compareAndSet(false, true)) sneakyThrow(failure);
        });
        echo.subscribe(tx, v -> otherGot.add((int) v[0]));

        List<Integer> sent = new ArrayList<>();
        for (int i = 0; i < 5; i++) {
            World.notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX, new byte[] {(byte) i});
            sent.add(i);
        }
        sync();
        assertEquals(sent, otherGot);
        assertEquals(sent, throwingGot);
        assertEquals(1, failures.size(), failures::toString);
        assertSame(failure, failures.get(0));
        failures.clear();
    }

    @SuppressWarnings("unchecked")
    static <T extends Throwable> void sneakyThrow(Throwable t) throws T {
        throw (T) t;
    }
}
