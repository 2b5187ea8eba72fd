package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.results.BleException;

/** A closed object answers nothing: not a closed adapter, not a peripheral whose connection ended. */
class ClosedObjectsTest extends AdapterTestBase {
    private static final String WATCHER_START = "BluetoothLEAdvertisementWatcher.Start";

    static Stream<Arguments> adapterOperations() {
        return Stream.of(
                Arguments.of("connect", (Consumer<BleAdapter>) a -> a.connect(HEART_RATE)),
                Arguments.of("connectAsync", (Consumer<BleAdapter>) a -> a.connectAsync(HEART_RATE, SHORT)),
                Arguments.of("scan", (Consumer<BleAdapter>) a -> a.scanner().start(ScanFilter.any(), ad -> {})),
                Arguments.of("status", (Consumer<BleAdapter>) BleAdapter::status),
                Arguments.of("sync", (Consumer<BleAdapter>) BleAdapter::sync));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("adapterOperations")
    void aClosedAdapterRefusesEveryOperation(String what, Consumer<BleAdapter> operation) {
        long startsBefore = World.sim().vsim_call_count(WATCHER_START);
        adapter.close();
        IllegalStateException refused = assertThrows(IllegalStateException.class, () -> operation.accept(adapter));
        assertTrue(refused.getMessage().contains("closed"), refused::getMessage);
        World.quiesce();
        assertEquals(startsBefore, World.sim().vsim_call_count(WATCHER_START), "no watcher started");
        assertEquals(List.of(), List.copyOf(adapter.peripherals()));
    }

    static Stream<Arguments> peripheralOperations() {
        return Stream.of(
                Arguments.of("read", (Consumer<Peripheral>) p -> p.read(battery(p))),
                Arguments.of("write", (Consumer<Peripheral>) p -> p.write(battery(p), new byte[] {1})),
                Arguments.of("subscribe", (Consumer<Peripheral>) p -> p.subscribe(battery(p), v -> {})),
                Arguments.of("service", (Consumer<Peripheral>) p -> p.service("180F")),
                Arguments.of("maxPduSize", (Consumer<Peripheral>) Peripheral::maxPduSize),
                Arguments.of("discover", (Consumer<Peripheral>) Peripheral::discover));
    }

    private static GattCharacteristic battery(Peripheral p) {
        return new GattCharacteristic(new GattService(p, BleUuids.of(0x180F)), BleUuids.of(0x2A19));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("peripheralOperations")
    void aClosedPeripheralDoesNotActThroughANewerConnection(String what, Consumer<Peripheral> operation) {
        Peripheral old = adapter.connect(HEART_RATE);
        old.close();
        try (Peripheral newer = adapter.connect(HEART_RATE)) {
            assertFalse(old == newer);
            assertThrows(BleException.NotConnected.class, () -> operation.accept(old));
            assertTrue(newer.isConnected());
        }
    }

    @Test
    void aCharacteristicOfAnEndedConnectionIsRefusedByTheNewOne() {
        Peripheral old = adapter.connect(HEART_RATE);
        GattCharacteristic level = old.characteristic("180F", "2A19");
        old.close();
        try (Peripheral newer = adapter.connect(HEART_RATE)) {
            assertThrows(IllegalArgumentException.class, () -> newer.read(level));
            assertThrows(IllegalArgumentException.class, () -> newer.write(level, new byte[] {1}));
            assertEquals(1, newer.read(newer.characteristic("180F", "2A19")).length);
        }
    }
}
