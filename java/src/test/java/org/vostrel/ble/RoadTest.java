package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.vostrel.ble.World.BATTERY_LEVEL;
import static org.vostrel.ble.World.BATTERY_SERVICE;
import static org.vostrel.ble.World.BEACON;
import static org.vostrel.ble.World.ECHO_RX;
import static org.vostrel.ble.World.ECHO_SERVICE;
import static org.vostrel.ble.World.ECHO_TX;
import static org.vostrel.ble.World.ECHO_UART;
import static org.vostrel.ble.World.HEART_RATE;
import static org.vostrel.ble.World.HEART_RATE_MEASUREMENT;
import static org.vostrel.ble.World.HEART_RATE_SERVICE;
import static org.vostrel.ble.World.THERMO;

import java.io.ByteArrayOutputStream;
import java.util.List;
import org.vostrel.ble.bind.LogFilter;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestInstance;
import org.junit.jupiter.api.TestMethodOrder;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.ConnectionLost;
import org.vostrel.ble.events.BleEvent.PduSizeChanged;
import org.vostrel.ble.events.BleEvent.SessionStatusChanged;
import org.vostrel.ble.events.BleEvent.WatcherStopped;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.CharacteristicCheck;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.DisconnectResult;
import org.vostrel.ble.results.DiscoverResult;
import org.vostrel.ble.results.ReadResult;
import org.vostrel.ble.results.ServiceCheck;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.results.WatcherStop;
import org.vostrel.ble.results.WriteResult;
import org.vostrel.ble.wire.Advertisement;

/**
 * A host's whole road through the default world, one step after the other, with events and
 * advertisements arriving through a background poller.
 */
@TestInstance(TestInstance.Lifecycle.PER_CLASS)
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class RoadTest {
    private final Ble ble = Ble.get();
    private final EventCollector collected = new EventCollector();
    private final LogRecorder log = new LogRecorder();
    private EventPoller poller;

    @BeforeAll
    void start() {
        World.reset();
        ble.closeNative();
        Queues.drainAll();
        ble.setLogThreshold(4);
        ble.setLogSink(log);
        poller = new EventPoller(ble, true, 2).addListener(collected).start();
    }

    @AfterAll
    void stop() {
        ble.stopScan();
        ble.closeNative();
        poller.close();
        ble.setLogSink(null);
        ble.setLogThreshold(LogFilter.DEFAULT_THRESHOLD);
        World.reset();
        Queues.drainAll();
        assertEquals(List.of(), collected.failures());
    }

    @Test
    @Order(1)
    void scanWithASignalFilter() {
        assertEquals(AdapterStatus.ON, ble.checkBluetooth());
        assertEquals(WatcherStart.STARTED, ble.startScan("strong signals only", -70, -75, 0));
        Advertisement hr = collected.awaitAdvertisements(a -> a.address() == HEART_RATE, 3).get(0);
        assertEquals("Pulse HR-7", hr.localName());
        assertTrue(hr.serviceUuids().contains(HEART_RATE_SERVICE), hr::toString);
        assertTrue(hr.rssi() >= -70, hr::toString);
        assertEquals(WatcherStop.STOPPED, ble.stopScan());
        collected.awaitEvents(WatcherStopped.class, e -> true, 1);
        List<Advertisement> all = collected.advertisements();
        assertTrue(all.stream().noneMatch(a -> a.address() == BEACON), "the weak beacon stays below the filter");
        assertTrue(all.stream().allMatch(a -> a.rssi() >= -75), all::toString);
        WatcherStopped stopped = collected.awaitEvents(WatcherStopped.class, e -> true, 1).get(0);
        assertEquals(new WatcherStopped(false, 0, "Device watcher stopped, no error"), stopped);
    }

    @Test
    @Order(2)
    void connectDiscoverAndCheck() {
        assertEquals(ConnectResult.CONNECTED, ble.connect(HEART_RATE, CacheMode.UNCACHED));
        assertEquals(ConnectResult.ALREADY_CONNECTED, ble.connect(HEART_RATE, CacheMode.CACHED));
        assertEquals(DiscoverResult.DISCOVERED, ble.discoverServices(HEART_RATE, CacheMode.CACHED));
        assertEquals(ServiceCheck.PRESENT, ble.checkService(HEART_RATE, HEART_RATE_SERVICE));
        assertEquals(ServiceCheck.PRESENT, ble.checkService(HEART_RATE, "{" + BATTERY_SERVICE.toUpperCase() + "}"));
        assertEquals(ServiceCheck.ABSENT, ble.checkService(HEART_RATE, World.uuid16(0x1811)));
        assertEquals(CharacteristicCheck.PRESENT, ble.checkCharacteristic(HEART_RATE, HEART_RATE_SERVICE,
                HEART_RATE_MEASUREMENT, CharacteristicProperties.NOTIFY));
        assertEquals(CharacteristicCheck.PROPERTIES_DIFFER, ble.checkCharacteristic(HEART_RATE,
                HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT, CharacteristicProperties.READ));
        assertEquals(CharacteristicCheck.PRESENT, ble.checkCharacteristic(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL,
                CharacteristicProperties.NONE));
        assertTrue(log.contains(2, "NATIVE:connectToDevice",
                "BLE device " + Ble.formatAddress(HEART_RATE) + " was successfully connected"));
    }

    @Test
    @Order(3)
    void readABatteryLevel() {
        ReadOutcome level = ble.read(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL);
        assertEquals(ReadResult.READ, level.result());
        assertEquals(1, level.value().length);
        assertTrue(level.value()[0] >= 0 && level.value()[0] <= 100, "a battery level in percent");
        assertEquals(ReadResult.BUFFER_TOO_SMALL, ble.read(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL, 0).result());
    }

    @Test
    @Order(4)
    void writeAMultiChunkBlockAndHearItEchoed() {
        assertEquals(ConnectResult.CONNECTED, ble.connect(ECHO_UART, CacheMode.CACHED));
        assertEquals(SessionCallback.ACTIVATED, ble.watchSession(ECHO_UART));
        World.setMaxPduSize(ECHO_UART, 23);
        PduSizeChanged pdu = collected.awaitEvents(PduSizeChanged.class, e -> e.address() == ECHO_UART, 1).get(0);
        assertEquals(23, pdu.maxPduSize());
        assertTrue(pdu.text().endsWith(Ble.formatAddress(ECHO_UART) + " changed to 23"), pdu::text);
        assertEquals(23, ble.maxPduSize(ECHO_UART).bytes());

        assertEquals(WatchResult.WATCHING, ble.watch(ECHO_UART, ECHO_SERVICE, ECHO_TX));
        byte[] block = new byte[45];
        for (int i = 0; i < block.length; i++) block[i] = (byte) (i * 7 + 1);
        assertEquals(WriteResult.WRITTEN, ble.write(ECHO_UART, ECHO_SERVICE, ECHO_RX, block));
        List<CharacteristicChanged> echoes = collected.awaitEvents(CharacteristicChanged.class,
                e -> e.address() == ECHO_UART && e.characteristicUuid().equals(ECHO_TX), 3);
        ByteArrayOutputStream echoed = new ByteArrayOutputStream();
        echoes.forEach(e -> echoed.writeBytes(e.value()));
        assertEquals(List.of(20, 20, 5), echoes.stream().map(e -> e.value().length).toList(), "chunks of PDU - 3");
        assertArrayEquals(block, echoed.toByteArray());
        assertEquals(ECHO_SERVICE, echoes.get(0).serviceUuid());
    }

    @Test
    @Order(5)
    void watchHeartRateNotifications() {
        assertEquals(WatchResult.WATCHING, ble.watch(HEART_RATE, HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT));
        List<CharacteristicChanged> beats = collected.awaitEvents(CharacteristicChanged.class,
                e -> e.address() == HEART_RATE, 3);
        for (CharacteristicChanged beat : beats) {
            assertEquals(HEART_RATE_SERVICE, beat.serviceUuid());
            assertEquals(HEART_RATE_MEASUREMENT, beat.characteristicUuid());
            assertTrue(beat.value().length >= 2, "flags and a heart rate");
        }
    }

    @Test
    @Order(6)
    void sessionStatusChangesArriveAsEvents() {
        assertEquals(SessionCallback.ACTIVATED, ble.watchSession(HEART_RATE));
        World.check(World.sim().vsim_set_session_status(HEART_RATE, 1, 0), "session status");
        SessionStatusChanged status = collected.awaitEvents(SessionStatusChanged.class,
                e -> e.address() == HEART_RATE, 1).get(0);
        assertEquals(1, status.status());
        assertEquals(0, status.bluetoothError());
        assertTrue(status.text().contains(Ble.formatAddress(HEART_RATE) + ", Gatt State 1, Error 0"), status::text);
    }

    @Test
    @Order(7)
    void linkLossRaisesConnectionLost() {
        World.linkLoss(ECHO_UART, 3);
        ConnectionLost lost = collected.awaitEvents(ConnectionLost.class, e -> e.address() == ECHO_UART, 1).get(0);
        assertEquals(0, lost.status());
        assertEquals(3, lost.bluetoothError());
        assertTrue(lost.text().endsWith(Ble.formatAddress(ECHO_UART) + " lost its connection, Error 3"), lost::text);
        assertEquals(DisconnectResult.NOT_CONNECTED, ble.disconnect(ECHO_UART), "the library disconnected it");
        assertEquals(ServiceCheck.NOT_CONNECTED, ble.checkService(ECHO_UART, ECHO_SERVICE));
    }

    @Test
    @Order(8)
    void disconnectEndsNotifications() {
        assertEquals(DisconnectResult.DISCONNECTED, ble.disconnect(HEART_RATE));
        assertEquals(DisconnectResult.NOT_CONNECTED, ble.disconnect(HEART_RATE));
        poller.removeListener(collected);
        World.quiesce();
        Queues.drainAll();
        assertEquals(-1, World.sim().vsim_notify(HEART_RATE, HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT,
                new com.sun.jna.Memory(2), new org.vostrel.ble.bind.SizeT(2)), "the device is no longer connected");
        World.quiesce();
        assertEquals(List.of(), Queues.drainEvents(), "no value reaches the host after the disconnect");
        poller.addListener(collected);
        assertEquals(ReadResult.NOT_CONNECTED, ble.read(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL).result());
    }

    @Test
    @Order(9)
    void closeNativeDisconnectsEveryDeviceAndStaysUsable() {
        assertEquals(ConnectResult.CONNECTED, ble.connect(HEART_RATE, CacheMode.CACHED));
        assertEquals(ConnectResult.CONNECTED, ble.connect(THERMO, CacheMode.CACHED));
        log.clear();
        ble.closeNative();
        assertTrue(log.contains(2, "NATIVE:closeNative", "closing VOSTRELNativeBle.dll"));
        assertTrue(log.contains(2, "NATIVE:closeNative", "closed VOSTRELNativeBle.dll"));
        assertEquals(DisconnectResult.NOT_CONNECTED, ble.disconnect(HEART_RATE));
        assertEquals(DisconnectResult.NOT_CONNECTED, ble.disconnect(THERMO));
        assertEquals(ConnectResult.CONNECTED, ble.connect(HEART_RATE, CacheMode.CACHED));
        assertEquals(DisconnectResult.DISCONNECTED, ble.disconnect(HEART_RATE));
    }
}
