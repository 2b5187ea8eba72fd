package org.vostrel.ble.wire;

import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.List;

/**
 * One event message as the library hands it over: type (i32), payload length (u32), payload.
 * The payload keeps its own copy of the bytes.
 */
public record EventMessage(int type, byte[] payload) {
    public static final int HEADER = 8;

    public EventMessage {
        payload = payload.clone();
    }

    @Override
    public byte[] payload() {
        return payload.clone();
    }

    /** The payload as a little-endian buffer of its own. */
    public ByteBuffer payloadBuffer() {
        return Fields.littleEndian(ByteBuffer.wrap(payload).asReadOnlyBuffer());
    }

    /** The length of the whole message, header included. */
    public int length() {
        return HEADER + payload.length;
    }

    /** Reads one message from the buffer's position on and leaves the position after it. */
    public static EventMessage read(ByteBuffer in) {
        int type = Fields.i32(in, "event type");
        int length = Fields.length32(in, "event payload length");
        return new EventMessage(type, Fields.bytes(in, length, "event payload"));
    }

    /** Reads a message that fills the whole buffer (as {@code getEvent} delivers it). */
    public static EventMessage parse(ByteBuffer message) {
        return Fields.whole(message, EventMessage::read, "event message");
    }

    /**
     * Walks a batch: {@code eventCount} messages back to back in the first {@code bytesWritten}
     * bytes, each found by the payload length at offset 4 of the one before.
     */
    public static List<EventMessage> parseBatch(ByteBuffer buffer, long bytesWritten, int eventCount) {
        return Fields.walk(buffer, bytesWritten, eventCount, EventMessage::read, "event batch");
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof EventMessage that && type == that.type && Arrays.equals(payload, that.payload);
    }

    @Override
    public int hashCode() {
        return 31 * type + Arrays.hashCode(payload);
    }

    @Override
    public String toString() {
        return "EventMessage[type=" + type + ", payload=" + payload.length + " bytes]";
    }
}
