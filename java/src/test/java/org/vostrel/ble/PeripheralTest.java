package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.DisconnectResult;

/** The objects' road: scan, connect, services, read, write, subscribe, and the two ways a connection ends. */
class PeripheralTest extends AdapterTestBase {
    @Test
    void aTryWithResourcesRoadDisconnectsAtItsEnd() throws Exception {
        CompletableFuture<Advertisement> found = new CompletableFuture<>();
        try (BleScanner.Scan scan = adapter.scanner().start(ScanFilter.any().withService("180D"), found::complete)) {
            assertEquals(HEART_RATE, found.get(20, TimeUnit.SECONDS).address());
        }
        assertEquals(List.of(HEART_RATE), List.copyOf(adapter.scanner().devices().keySet()), "only the filter's");

        CompletableFuture<Disconnect> ended = new CompletableFuture<>();
        ByteArrayOutputStream echoed = new ByteArrayOutputStream();
        byte[] block = new byte[300];
        for (int i = 0; i < block.length; i++) block[i] = (byte) (i * 13);
        try (Peripheral pulse = adapter.connect(HEART_RATE); Peripheral echo = adapter.connect(ECHO_UART)) {
            pulse.onDisconnect(ended::complete);
            assertEquals(1, pulse.read(pulse.characteristic("180F", "2A19")).length, "a battery level");
            GattService uart = echo.service(World.ECHO_SERVICE);
            try (Subscription tx = echo.subscribe(uart.characteristic(World.ECHO_TX), echoed::writeBytes)) {
                echo.write(uart.characteristic(World.ECHO_RX), block);
                sync();
            }
            assertTrue(adapter.connect(HEART_RATE) == pulse, "connecting again gives the connected object");
        }
        assertEquals(new Disconnect(HEART_RATE, true, 0, "closed by the host"), ended.get(20, TimeUnit.SECONDS));
        assertEquals(java.util.Arrays.toString(block), java.util.Arrays.toString(echoed.toByteArray()));
        assertEquals(DisconnectResult.NOT_CONNECTED, adapter.ble().disconnect(World.HEART_RATE), "disconnected");
        assertEquals(DisconnectResult.NOT_CONNECTED, adapter.ble().disconnect(World.ECHO_UART), "disconnected");
        assertEquals(List.of(), List.copyOf(adapter.peripherals()));
    }

    @Test
    void aLostLinkReachesTheDisconnectListener() throws Exception {
        Peripheral echo = adapter.connect(ECHO_UART);
        CompletableFuture<Disconnect> ended = new CompletableFuture<>();
        echo.onDisconnect(ended::complete);
        World.linkLoss(World.ECHO_UART, 3);
        Disconnect lost = ended.get(20, TimeUnit.SECONDS);
        assertFalse(lost.requested());
        assertEquals(3, lost.bluetoothError());
        assertTrue(lost.text().contains("lost its connection"), lost::text);
        assertFalse(echo.isConnected());
        assertEquals(List.of(), List.copyOf(adapter.peripherals()));
        echo.close(); // nothing more to do, and no second notice
        assertThrows(BleException.NotConnected.class, () -> echo.read(echo.service("180F").characteristic("2A19")));
        assertEquals(List.of(), failures);
    }

    static Stream<Arguments> typedFailures() {
        return Stream.of(
                Arguments.of("reading a Notify characteristic", BleException.PropertiesMismatch.class, -10,
                        (Consumer<Peripheral>) p -> p.read(new GattCharacteristic(new GattService(p,
                                BleUuids.of(0x180D)), BleUuids.of(0x2A37)))),
                Arguments.of("a service the device lacks", BleException.NotFound.class, -1,
                        (Consumer<Peripheral>) p -> p.service("1811")),
                Arguments.of("a characteristic the service lacks", BleException.NotFound.class, -1,
                        (Consumer<Peripheral>) p -> p.characteristic("180F", "2A6E")),
                Arguments.of("writing a Read characteristic", BleException.PropertiesMismatch.class, -10,
                        (Consumer<Peripheral>) p -> p.write(new GattCharacteristic(new GattService(p,
                                BleUuids.of(0x180F)), BleUuids.of(0x2A19)), new byte[] {1})));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("typedFailures")
    void failureCodesBecomeTypedExceptions(String what, Class<? extends BleException> type, int code,
            Consumer<Peripheral> action) {
        try (Peripheral pulse = adapter.connect(HEART_RATE)) {
            BleException failure = assertThrows(type, () -> action.accept(pulse));
            assertEquals(code, failure.code());
            assertTrue(failure.getMessage().contains("(" + code + ")"), failure::getMessage);
        }
    }

    @Test
    void twoConnectsThatOverlapGiveOnePeripheral() throws Exception {
        String held = "GattSession.FromDeviceIdAsync";
        long before = World.sim().vsim_call_count(held);
        fault(held, 2, 0, 1);
        BleFuture<Peripheral> first = adapter.connectAsync(HEART_RATE, EventCollector.DEADLINE);
        awaitCalls(held, before + 1);
        BleFuture<Peripheral> second = adapter.connectAsync(HEART_RATE, EventCollector.DEADLINE);
        releaseUntil(first);
        try (Peripheral one = first.get(); Peripheral other = second.get()) {
            assertTrue(one == other, "one object for one link");
            assertEquals(List.of(one), List.copyOf(adapter.peripherals()));
        }
    }

    @Test
    void aDeviceTheSystemDoesNotKnowIsNotFound() {
        BleException failure = assertThrows(BleException.NotFound.class,
                () -> adapter.connect(BleAddress.of(World.NOBODY)));
        assertEquals(-4, failure.code());
        assertEquals("no device", failure.meaning());
    }
}
