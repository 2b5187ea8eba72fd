package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.ByteBuffer;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.ConnectionLost;
import org.vostrel.ble.events.BleEvent.ExceptionCaught;
import org.vostrel.ble.events.BleEvent.PduSizeChanged;
import org.vostrel.ble.events.BleEvent.SessionStatusChanged;
import org.vostrel.ble.events.BleEvent.Unrecognized;
import org.vostrel.ble.events.BleEvent.WatcherStopped;
import org.vostrel.ble.wire.Advertisement;
import org.vostrel.ble.wire.DataSection;
import org.vostrel.ble.wire.EventMessage;
import org.vostrel.ble.wire.LayoutException;

/** The byte layouts read in Java, from fixtures built field by field. */
class WireFormatTest {
    static final long A = 0x0000C47F510A3E21L;
    static final String HR = World.uuid16(0x180D);
    static final String HRM = World.uuid16(0x2A37);

    static Stream<Arguments> events() {
        return Stream.of(
                Arguments.of("notification", new Bytes().message(1,
                        new Bytes().u64(A).zeroText(HR).zeroText(HRM).i32(3).raw(Bytes.of(0x16, 0x48, 0xFF))),
                        new CharacteristicChanged(A, HR, HRM, Bytes.of(0x16, 0x48, 0xFF))),
                Arguments.of("empty notification", new Bytes().message(1,
                        new Bytes().u64(A).zeroText(HR).zeroText(HRM).i32(0)),
                        new CharacteristicChanged(A, HR, HRM, new byte[0])),
                Arguments.of("watcher stopped", new Bytes().message(2,
                        new Bytes().i32(0).text("Device watcher stopped, no error")),
                        new WatcherStopped(false, 0, "Device watcher stopped, no error")),
                Arguments.of("watcher stopped with error", new Bytes().message(-6,
                        new Bytes().i32(1).text("Device watcher stopped, error 1")),
                        new WatcherStopped(true, 1, "Device watcher stopped, error 1")),
                Arguments.of("session status", new Bytes().message(3,
                        new Bytes().u64(A).i32(0).i32(1).text("BLE device x/C47F510A3E21, Gatt State 1, Error 0")),
                        new SessionStatusChanged(A, 0, 1, "BLE device x/C47F510A3E21, Gatt State 1, Error 0")),
                Arguments.of("connection lost", new Bytes().message(-7,
                        new Bytes().u64(A).i32(3).i32(0).text("lost")),
                        new ConnectionLost(A, 3, 0, "lost")),
                Arguments.of("PDU size above 32767 stays unsigned", new Bytes().message(4,
                        new Bytes().u64(A).u16(65535).text("PDU")),
                        new PduSizeChanged(A, 65535, "PDU")),
                Arguments.of("standard exception", new Bytes().message(-1,
                        new Bytes().zeroText("ctx: Caught exception: bad allocation")),
                        new ExceptionCaught(true, "ctx: Caught exception: bad allocation")),
                Arguments.of("unknown exception", new Bytes().message(-2,
                        new Bytes().zeroText("Unknown exception in ctx")),
                        new ExceptionCaught(false, "Unknown exception in ctx")),
                Arguments.of("unknown type kept whole", new Bytes().message(9, new Bytes().raw(Bytes.of(1, 2))),
                        new Unrecognized(new EventMessage(9, Bytes.of(1, 2)))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("events")
    void eventMessagesDecodeByType(String name, Bytes message, BleEvent expected) {
        assertEquals(expected, BleEvent.decode(message.buffer()));
    }

    @Test
    void pduSizeMessageHasTheDocumentedBytes() {
        String text = "x".repeat(60);
        byte[] message = new Bytes().message(4, new Bytes().u64(A).u16(247).text(text)).bytes();
        assertEquals(83, message.length);
        assertArrayEquals(Bytes.of(4, 0, 0, 0, 75, 0, 0, 0), java.util.Arrays.copyOf(message, 8));
        PduSizeChanged event = (PduSizeChanged) BleEvent.decode(ByteBuffer.wrap(message));
        assertEquals(247, event.maxPduSize());
        assertEquals(text, event.text());
    }

    @Test
    void batchIsWalkedByLengthFields() {
        Bytes batch = new Bytes()
                .message(-1, new Bytes().raw(new byte[8]).u8(0))
                .message(2, new Bytes().i32(0).text("x".repeat(12)))
                .message(7, new Bytes().raw(new byte[14]));
        byte[] bytes = batch.bytes();
        assertEquals(17 + 29 + 22, bytes.length);
        ByteBuffer withSlack = ByteBuffer.allocate(1000).put(bytes).flip().limit(1000);
        List<EventMessage> messages = EventMessage.parseBatch(withSlack, bytes.length, 3);
        assertEquals(List.of(-1, 2, 7), messages.stream().map(EventMessage::type).toList());
        assertEquals(List.of(17, 29, 22), messages.stream().map(EventMessage::length).toList());
    }

    static Stream<Arguments> malformed() {
        byte[] one = new Bytes().message(2, new Bytes().i32(0).text("abc")).bytes();
        return Stream.of(
                Arguments.of("payload length past the bytes written", one, one.length - 1, 1),
                Arguments.of("more messages counted than written", one, one.length, 2),
                Arguments.of("bytes left after the counted messages", one, one.length, 0),
                Arguments.of("bytes written beyond the buffer", one, one.length + 1, 1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformed")
    void malformedBatchesAreRefused(String name, byte[] bytes, long written, int count) {
        assertThrows(LayoutException.class, () -> EventMessage.parseBatch(ByteBuffer.wrap(bytes), written, count));
    }

    static Stream<Arguments> badPayloads() {
        return Stream.of(
                Arguments.of("text length past the payload", new Bytes().message(2, new Bytes().i32(0).i32(50).zeroText("a"))),
                Arguments.of("text without its zero byte", new Bytes().message(2, new Bytes().i32(0).i32(1).u8('a'))),
                Arguments.of("truncated notification", new Bytes().message(1, new Bytes().u64(A).zeroText(HR))),
                Arguments.of("value length past the payload",
                        new Bytes().message(1, new Bytes().u64(A).zeroText(HR).zeroText(HRM).i32(5).u8(1))),
                Arguments.of("bytes after the last field",
                        new Bytes().message(4, new Bytes().u64(A).u16(23).text("t").u8(0))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badPayloads")
    void payloadsThatBreakTheirLayoutAreRefused(String name, Bytes message) {
        assertThrows(LayoutException.class, () -> BleEvent.decode(message.buffer()));
    }

    @Test
    void advertisementWithoutContentIs25Bytes() {
        byte[] record = new Bytes().u64(A).i32(-70).text("").i32(0).i32(0).bytes();
        assertEquals(25, record.length);
        assertArrayEquals(Bytes.of(0xBA, 0xFF, 0xFF, 0xFF), java.util.Arrays.copyOfRange(record, 8, 12));
        assertEquals(new Advertisement(A, -70, "", List.of(), List.of()), Advertisement.parse(ByteBuffer.wrap(record)));
    }

    @Test
    void advertisementFieldsReadInOrder() {
        String name = "Pulse \u00e9";
        byte[] record = new Bytes().u64(A).i32(-58).text(name)
                .i32(2).zeroText(HR).zeroText(World.uuid16(0x180F))
                .i32(3).i32(9).i32(5).raw("Pulse".getBytes(java.nio.charset.StandardCharsets.US_ASCII))
                .i32(0xFF).i32(0).i32(1).i32(1).u8(6).bytes();
        assertEquals(25 + 8 + 74 + 13 + 8 + 9, record.length); // the name is 8 bytes of UTF-8
        Advertisement ad = Advertisement.parse(ByteBuffer.wrap(record));
        assertEquals(new Advertisement(A, -58, name, List.of(HR, World.uuid16(0x180F)), List.of(
                new DataSection(9, "Pulse".getBytes(java.nio.charset.StandardCharsets.US_ASCII)),
                new DataSection(0xFF, new byte[0]), new DataSection(1, Bytes.of(6)))), ad);
    }

    @Test
    void advertisementBatchEndsExactlyAtBytesWritten() {
        Bytes one = new Bytes().u64(1).i32(-1).text("a").i32(0).i32(0);
        Bytes two = new Bytes().u64(2).i32(-2).text("").i32(0).i32(1).i32(1).i32(1).u8(6);
        byte[] batch = new Bytes().raw(one.bytes()).raw(two.bytes()).bytes();
        assertEquals(List.of(1L, 2L), Advertisement.parseBatch(ByteBuffer.wrap(batch), batch.length, 2).stream()
                .map(Advertisement::address).toList());
        assertThrows(LayoutException.class, () -> Advertisement.parseBatch(ByteBuffer.wrap(batch), batch.length, 1));
        assertThrows(LayoutException.class, () -> Advertisement.parseBatch(ByteBuffer.wrap(batch), batch.length - 1, 2));
    }

    @Test
    void advertisementCountsBeyondTheRecordAreRefused() {
        byte[] hugeUuidCount = new Bytes().u64(A).i32(0).text("").i32(0x7FFFFFFF).bytes();
        byte[] negativeLength = new Bytes().u64(A).i32(0).i32(0xFFFFFFFF).bytes();
        assertThrows(LayoutException.class, () -> Advertisement.parse(ByteBuffer.wrap(hugeUuidCount)));
        assertThrows(LayoutException.class, () -> Advertisement.parse(ByteBuffer.wrap(negativeLength)));
    }
}
