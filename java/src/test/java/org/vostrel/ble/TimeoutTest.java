package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.List;
import java.util.stream.Stream;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.DisconnectResult;

/**
 * Futures that time out against an operation the runtime holds: the future fails at its time,
 * and when the held operation completes later the layer undoes what it brought, so the runtime's
 * live objects come back to where they were.
 */
class TimeoutTest extends AdapterTestBase {
    @Test
    void aConnectThatOutlastsItsTimeoutIsUndoneWhenItCompletes() throws Exception {
        World.quiesce();
        long baseline = World.sim().vsim_live_objects();
        String held = "GattSession.FromDeviceIdAsync";
        long before = World.sim().vsim_call_count(held);
        fault(held, 2, 0, 1);

        BleFuture<Peripheral> connecting = adapter.connectAsync(HEART_RATE, SHORT);
        ExecutionException failure = assertThrows(ExecutionException.class, () -> connecting.get(20, TimeUnit.SECONDS));
        assertInstanceOf(TimeoutException.class, failure.getCause());

        awaitCalls(held, before + 1);
        releaseUntil(connecting.settled());
        awaitLiveObjects(baseline, "after the late connection was closed");

        assertEquals(List.of(), List.copyOf(adapter.peripherals()));
        assertEquals(DisconnectResult.NOT_CONNECTED, adapter.ble().disconnect(World.HEART_RATE), "closed again");
        try (Peripheral pulse = adapter.connectAsync(HEART_RATE, EventCollector.DEADLINE).get()) {
            assertEquals(1, pulse.read(pulse.characteristic("180F", "2A19")).length, "and connecting works again");
        }
    }

    @Test
    void aConnectThatTimesOutWaitingForAnotherLeavesThatOnesConnectionAlone() throws Exception {
        String held = "GattSession.FromDeviceIdAsync";
        long before = World.sim().vsim_call_count(held);
        fault(held, 2, 0, 1);
        BleFuture<Peripheral> patient = adapter.connectAsync(HEART_RATE, EventCollector.DEADLINE);
        awaitCalls(held, before + 1);
        BleFuture<Peripheral> hasty = adapter.connectAsync(HEART_RATE, SHORT);
        ExecutionException failure = assertThrows(ExecutionException.class, () -> hasty.get(20, TimeUnit.SECONDS));
        assertInstanceOf(TimeoutException.class, failure.getCause());

        releaseUntil(patient);
        try (Peripheral pulse = patient.get()) {
            hasty.settled().get(20, TimeUnit.SECONDS);
            assertTrue(pulse.isConnected(), "the late result was the patient caller's connection");
            assertEquals(1, pulse.read(pulse.characteristic("180F", "2A19")).length);
        }
    }

    /** A call on a connected peripheral, with the runtime operation it waits for. */
    interface Call {
        BleFuture<?> start(Peripheral pulse, Peripheral echo, Duration timeout);
    }

    static Stream<Arguments> heldCalls() {
        return Stream.of(
                Arguments.of("read", "GattCharacteristic.ReadValueAsync", false, (Call) (pulse, echo, t) ->
                        pulse.readAsync(pulse.characteristic("180F", "2A19"), t)),
                Arguments.of("write", "GattCharacteristic.WriteValueWithResultAsync", false, (Call) (pulse, echo, t) ->
                        echo.writeAsync(echo.characteristic(World.ECHO_SERVICE, World.ECHO_RX), new byte[] {1, 2}, t)),
                // A discovery adds the services it finds to those found before; they live until the disconnect.
                Arguments.of("discover", "BluetoothLEDevice.GetGattServicesAsync", true, (Call) (pulse, echo, t) ->
                        pulse.discoverAsync(t)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("heldCalls")
    void aCallThatOutlastsItsTimeoutLeavesThePeripheralUsable(String what, String held, boolean keepsObjects, Call call)
            throws Exception {
        World.quiesce();
        long unconnected = World.sim().vsim_live_objects();
        try (Peripheral pulse = adapter.connect(HEART_RATE); Peripheral echo = adapter.connect(ECHO_UART)) {
            World.quiesce();
            long baseline = World.sim().vsim_live_objects();
            long before = World.sim().vsim_call_count(held);
            fault(held, 2, 0, 1);

            BleFuture<?> late = call.start(pulse, echo, SHORT);
            ExecutionException failure = assertThrows(ExecutionException.class, () -> late.get(20, TimeUnit.SECONDS));
            assertInstanceOf(TimeoutException.class, failure.getCause());

            awaitCalls(held, before + 1);
            releaseUntil(late.settled());
            if (!keepsObjects) awaitLiveObjects(baseline, "after the late " + what);
            call.start(pulse, echo, EventCollector.DEADLINE).get(20, TimeUnit.SECONDS); // the next one works
            assertTrue(pulse.isConnected() && echo.isConnected());
        }
        awaitLiveObjects(unconnected, "after the disconnects");
    }

    @Test
    void aSubscriptionMadeAfterItsTimeoutIsClosedAndItsWatchIsShared() throws Exception {
        String held = "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync";
        try (Peripheral echo = adapter.connect(ECHO_UART)) {
            GattCharacteristic tx = echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX);
            long before = World.sim().vsim_call_count(held);
            fault(held, 2, 0, 1);
            List<byte[]> tooLate = new CopyOnWriteArrayList<>();
            BleFuture<Subscription> subscribing = echo.subscribeAsync(tx, tooLate::add, SHORT);
            ExecutionException failure = assertThrows(ExecutionException.class,
                    () -> subscribing.get(20, TimeUnit.SECONDS));
            assertInstanceOf(TimeoutException.class, failure.getCause());

            awaitCalls(held, before + 1);
            releaseUntil(subscribing.settled());
            World.notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX, new byte[] {1});
            sync();
            assertEquals(List.of(), tooLate, "the late subscription was closed");

            List<byte[]> received = new CopyOnWriteArrayList<>();
            echo.subscribe(tx, received::add);
            World.notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX, new byte[] {2});
            sync();
            assertEquals(1, received.size());
            assertEquals(2, received.get(0)[0]);
            assertEquals(1, World.sim().vsim_call_count(held) - before, "the late watch serves the new listener");
        }
    }

    /** A blocking call, with the runtime operation it waits for. */
    interface Blocking {
        void call(BleAdapter adapter, Peripheral pulse, Peripheral echo);
    }

    static Stream<Arguments> blockingCalls() {
        return Stream.of(
                Arguments.of("connect", "GattSession.FromDeviceIdAsync", (Blocking) (a, pulse, echo) -> {
                    pulse.close();
                    a.connect(HEART_RATE);
                }),
                Arguments.of("status", "Radio.GetRadiosAsync", (Blocking) (a, pulse, echo) -> a.status()),
                Arguments.of("read", "GattCharacteristic.ReadValueAsync", (Blocking) (a, pulse, echo) ->
                        pulse.read(pulse.characteristic("180F", "2A19"))),
                Arguments.of("write", "GattCharacteristic.WriteValueWithResultAsync", (Blocking) (a, pulse, echo) ->
                        echo.write(echo.characteristic(World.ECHO_SERVICE, World.ECHO_RX), new byte[] {1})),
                Arguments.of("discover", "BluetoothLEDevice.GetGattServicesAsync", (Blocking) (a, pulse, echo) ->
                        pulse.discover()),
                Arguments.of("subscribe",
                        "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
                        (Blocking) (a, pulse, echo) ->
                                echo.subscribe(echo.characteristic(World.ECHO_SERVICE, World.ECHO_TX), v -> {})));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("blockingCalls")
    void aBlockingCallGivesUpAfterTheAdaptersOperationTimeout(String what, String held, Blocking call)
            throws Exception {
        reopen(s -> s.withOperationTimeout(SHORT));
        Peripheral pulse = adapter.connect(HEART_RATE);
        Peripheral echo = adapter.connect(ECHO_UART);
        long before = World.sim().vsim_call_count(held);
        fault(held, 2, 0, 1);
        BleTimeoutException failure = assertTimeoutPreemptively(EventCollector.DEADLINE,
                () -> assertThrows(BleTimeoutException.class, () -> call.call(adapter, pulse, echo)));
        assertInstanceOf(TimeoutException.class, failure.getCause());
        assertTrue(failure.getMessage().contains("within " + SHORT), failure::getMessage);
        awaitCalls(held, before + 1);
        World.check(World.sim().vsim_release_hangs(), "releasing hangs");
    }

    @Test
    void aFailedCallFailsItsFutureWithTheTypedException() throws Exception {
        try (Peripheral pulse = adapter.connect(HEART_RATE)) {
            GattCharacteristic notifying = new GattCharacteristic(pulse.service("180D"), BleUuids.of(0x2A37));
            ExecutionException failure = assertThrows(ExecutionException.class,
                    () -> pulse.readAsync(notifying, EventCollector.DEADLINE).get());
            BleException typed = assertInstanceOf(BleException.PropertiesMismatch.class, failure.getCause());
            assertEquals(-10, typed.code());
        }
    }
}
