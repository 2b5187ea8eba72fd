package org.vostrel.ble.events;

import java.nio.ByteBuffer;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.ConnectionLost;
import org.vostrel.ble.events.BleEvent.ExceptionCaught;
import org.vostrel.ble.events.BleEvent.PduSizeChanged;
import org.vostrel.ble.events.BleEvent.SessionStatusChanged;
import org.vostrel.ble.events.BleEvent.Unrecognized;
import org.vostrel.ble.events.BleEvent.WatcherStopped;
import org.vostrel.ble.wire.EventMessage;
import org.vostrel.ble.wire.Fields;
import org.vostrel.ble.wire.LayoutException;

/** The payload layouts of the event types, read field by field in little-endian order. */
final class EventDecoder {
    private EventDecoder() {}

    static BleEvent decode(EventMessage message) {
        return decode(message.type(), message.payloadBuffer(), message);
    }

    /**
     * Decodes the message at the buffer's position, header and payload, straight from the
     * buffer (no copy of the message on the way), and leaves the position after it.
     */
    static BleEvent read(ByteBuffer in) {
        int type = Fields.i32(in, "event type");
        int length = Fields.length32(in, "event payload length");
        Fields.need(in, length, "event payload");
        int limit = in.limit();
        in.limit(in.position() + length);
        BleEvent event = decode(type, in, null);
        in.limit(limit);
        return event;
    }

    /** The payload from {@code in}'s position to its limit; {@code original} for an unknown type, if there is one. */
    private static BleEvent decode(int type, ByteBuffer in, EventMessage original) {
        BleEvent event = switch (type) {
            case 1 -> characteristicChanged(in);
            case 2 -> watcherStopped(in, false);
            case -6 -> watcherStopped(in, true);
            case 3 -> {
                Session s = session(in);
                yield new SessionStatusChanged(s.address, s.error, s.status, s.text);
            }
            case -7 -> {
                Session s = session(in);
                yield new ConnectionLost(s.address, s.error, s.status, s.text);
            }
            case 4 -> pduSizeChanged(in);
            case -1 -> new ExceptionCaught(true, Fields.zeroTerminated(in, in.remaining(), "exception text"));
            case -2 -> new ExceptionCaught(false, Fields.zeroTerminated(in, in.remaining(), "exception text"));
            default -> null;
        };
        if (event == null) {
            return new Unrecognized(original != null ? original
                    : new EventMessage(type, Fields.bytes(in, in.remaining(), "event payload")));
        }
        if (in.hasRemaining()) {
            throw new LayoutException("event " + type + ": " + in.remaining() + " payload bytes left over");
        }
        return event;
    }

    private static CharacteristicChanged characteristicChanged(ByteBuffer in) {
        long address = Fields.u64(in, "address");
        String service = Fields.uuidText(in, "service UUID");
        String characteristic = Fields.uuidText(in, "characteristic UUID");
        int length = Fields.length32(in, "value length");
        Fields.need(in, length, "value");
        // The record keeps a copy of its own: the bytes are read into this thread's scratch array.
        byte[] value = scratch(length);
        in.get(value);
        return new CharacteristicChanged(address, service, characteristic, value);
    }

    /* One scratch array per value length on each decoding thread (values are at most 512 bytes). */
    private static final ThreadLocal<byte[][]> SCRATCH = ThreadLocal.withInitial(() -> new byte[513][]);

    private static byte[] scratch(int length) {
        if (length >= 513) return new byte[length];
        byte[][] arrays = SCRATCH.get();
        byte[] array = arrays[length];
        if (array == null) arrays[length] = array = new byte[length];
        return array;
    }

    private static WatcherStopped watcherStopped(ByteBuffer in, boolean withError) {
        int error = Fields.i32(in, "Bluetooth error");
        return new WatcherStopped(withError, error, Fields.lengthPrefixedText(in, "text"));
    }

    private record Session(long address, int error, int status, String text) {}

    private static Session session(ByteBuffer in) {
        long address = Fields.u64(in, "address");
        int error = Fields.i32(in, "Bluetooth error");
        int status = Fields.i32(in, "session status");
        return new Session(address, error, status, Fields.lengthPrefixedText(in, "text"));
    }

    private static PduSizeChanged pduSizeChanged(ByteBuffer in) {
        long address = Fields.u64(in, "address");
        int size = Fields.u16(in, "PDU size");
        return new PduSizeChanged(address, size, Fields.lengthPrefixedText(in, "text"));
    }
}
