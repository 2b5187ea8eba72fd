package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.EventBatch;
import org.vostrel.ble.wire.EventMessage;
import org.vostrel.ble.wire.LayoutException;

/**
 * A batch read in place, message by message, gives what the message decoder gives for each
 * message taken out of it, whatever the buffer it lies in and however often its reader is reused.
 */
class EventBatchTest {
    static final long A = WireFormatTest.A;

    record Batch(byte[] bytes, int count) {}

    /** Every kind of message, values of the lengths around the word size and the limit, and more UUIDs than are kept. */
    static Batch everyKind(int seed) {
        Bytes batch = new Bytes();
        List<Arguments> kinds = WireFormatTest.events().toList();
        kinds.forEach(a -> batch.raw(((Bytes) a.get()[1]).bytes()));
        int[] lengths = {0, 1, 7, 8, 9, 20, 511, 512, 513};
        for (int i = 0; i < lengths.length; i++) {
            byte[] value = new byte[lengths[i]];
            for (int k = 0; k < value.length; k++) value[k] = (byte) (seed + i + k);
            // Six services in turn: the reader keeps the texts of four.
            batch.message(1, new Bytes().u64(A + i).zeroText(World.uuid16(0x1800 + i % 6))
                    .zeroText(World.uuid16(0x2A00 + i % 6)).i32(value.length).raw(value));
        }
        return new Batch(batch.bytes(), kinds.size() + lengths.length);
    }

    /** The old road: each message copied out of the batch, then decoded. */
    static List<BleEvent> byMessage(Batch batch) {
        List<BleEvent> events = new ArrayList<>();
        for (EventMessage m : EventMessage.parseBatch(ByteBuffer.wrap(batch.bytes), batch.bytes.length, batch.count)) {
            events.add(BleEvent.decode(m));
        }
        return events;
    }

    /** As the library leaves it: little-endian native memory, the batch at its start, room after it. */
    static ByteBuffer nativeMemory(byte[] batch) {
        ByteBuffer memory = ByteBuffer.allocateDirect(batch.length + 100).order(ByteOrder.LITTLE_ENDIAN);
        return memory.put(0, batch);
    }

    /** A big-endian heap buffer whose batch starts at position 5. */
    static ByteBuffer offsetHeap(byte[] batch) {
        ByteBuffer heap = ByteBuffer.allocate(batch.length + 50);
        return heap.put(5, batch).position(5);
    }

    @Test
    void everyKindOfMessageReadInPlaceAsTheMessageDecoderReadsIt() {
        Batch first = everyKind(1);
        Batch second = everyKind(77);
        List<BleEvent> expectedFirst = byMessage(first);
        List<BleEvent> kinds = WireFormatTest.events().map(a -> (BleEvent) a.get()[2]).toList();
        assertEquals(kinds, expectedFirst.subList(0, kinds.size()));

        for (ByteBuffer buffer : List.of(nativeMemory(first.bytes), offsetHeap(first.bytes))) {
            assertEquals(expectedFirst, BleEvent.decodeBatch(buffer, first.bytes.length, first.count));
        }
        // One reader and one buffer for batch after batch, as a poller holds them: the events of
        // the first batch keep their own values once the second lies where the first was.
        ByteBuffer memory = nativeMemory(first.bytes);
        EventBatch reader = new EventBatch();
        List<BleEvent> readFirst = reader.start(memory, first.bytes.length, first.count).toList();
        memory.put(0, second.bytes);
        List<BleEvent> readSecond = reader.start(memory, second.bytes.length, second.count).toList();
        assertEquals(expectedFirst, readFirst);
        assertEquals(byMessage(second), readSecond);
    }

    static Stream<Arguments> badPayloads() {
        String hr = WireFormatTest.HR;
        String hrm = WireFormatTest.HRM;
        return Stream.concat(WireFormatTest.badPayloads(), Stream.of(
                Arguments.of("a UUID field like a known one but not zero-terminated", new Bytes().message(1,
                        new Bytes().u64(A).raw(hr.getBytes(StandardCharsets.US_ASCII)).u8('x').zeroText(hrm).i32(0))),
                Arguments.of("value shorter than the payload", new Bytes().message(1,
                        new Bytes().u64(A).zeroText(hr).zeroText(hrm).i32(1).u8(1).u8(2)))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badPayloads")
    void aPayloadThatBreaksItsLayoutIsRefusedAloneAndTheBatchGoesOn(String name, Bytes bad) {
        Bytes good = new Bytes().message(1, new Bytes().u64(A).zeroText(WireFormatTest.HR)
                .zeroText(WireFormatTest.HRM).i32(1).u8(9));
        byte[] batch = new Bytes().raw(good.bytes()).raw(bad.bytes()).raw(good.bytes()).bytes();
        BleEvent expected = BleEvent.decode(good.buffer());
        EventBatch reader = new EventBatch().start(nativeMemory(batch), batch.length, 3);
        assertEquals(expected, reader.next());
        assertThrows(LayoutException.class, reader::next);
        assertEquals(expected, reader.next());
        assertFalse(reader.hasNext());
        assertThrows(LayoutException.class, () -> BleEvent.decodeBatch(nativeMemory(batch), batch.length, 3));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("org.vostrel.ble.WireFormatTest#malformed")
    void aBatchThatBreaksItsFramingIsRefusedBeforeAnyEvent(String name, byte[] bytes, long written, int count) {
        Batch good = everyKind(3);
        EventBatch reader = new EventBatch().start(nativeMemory(good.bytes), good.bytes.length, good.count);
        assertThrows(LayoutException.class, () -> reader.start(ByteBuffer.wrap(bytes), written, count));
        assertFalse(reader.hasNext(), "nothing is left of the batch before");
    }
}
