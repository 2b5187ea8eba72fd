package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.PduSizeChanged;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.wire.EventMessage;

/** An event batch read in Java, compared with what the world's devices sent. */
class EventBatchContentTest {
    private final Ble ble = Ble.get();

    @AfterEach
    void back() {
        World.restoreDefault();
    }

    @Test
    void anEventBatchHoldsWhatTheDevicesSent() {
        World.reset();
        assertEquals(ConnectResult.CONNECTED, ble.connect(World.ECHO_UART, CacheMode.CACHED));
        assertEquals(WatchResult.WATCHING, ble.watch(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX));
        assertEquals(SessionCallback.ACTIVATED, ble.watchSession(World.ECHO_UART));
        World.quiesce();
        Queues.drainAll();

        List<byte[]> sent = List.of(new byte[0], new byte[] {1}, "twenty bytes, exact!".getBytes(StandardCharsets.US_ASCII));
        for (byte[] value : sent) World.notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX, value);
        World.quiesce(); // the values are queued before the PDU size changes
        World.setMaxPduSize(World.ECHO_UART, 100);
        World.quiesce();

        NativeBuffer buffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
        List<EventMessage> batch = ble.pollEvents(buffer);
        assertEquals(List.of(1, 1, 1, 4), batch.stream().map(EventMessage::type).toList());
        assertEquals(List.of(86 + 8, 87 + 8, 106 + 8), batch.subList(0, 3).stream().map(EventMessage::length).toList());
        List<BleEvent> events = new ArrayList<>();
        batch.forEach(m -> events.add(BleEvent.decode(m)));
        for (int i = 0; i < sent.size(); i++) {
            CharacteristicChanged c = (CharacteristicChanged) events.get(i);
            assertEquals(World.ECHO_UART, c.address());
            assertEquals(World.ECHO_SERVICE, c.serviceUuid());
            assertEquals(World.ECHO_TX, c.characteristicUuid());
            assertArrayEquals(sent.get(i), c.value());
        }
        PduSizeChanged pdu = (PduSizeChanged) events.get(3);
        assertEquals(World.ECHO_UART, pdu.address());
        assertEquals(100, pdu.maxPduSize());
        // The same bytes decoded straight from the buffer give the same events.
        assertEquals(events, BleEvent.decodeBatch(buffer.view(buffer.size()),
                batch.stream().mapToLong(EventMessage::length).sum(), batch.size()));
    }
}
