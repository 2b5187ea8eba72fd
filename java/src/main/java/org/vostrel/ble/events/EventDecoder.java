package org.vostrel.ble.events;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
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
import org.vostrel.ble.wire.UuidTexts;

/**
 * The payload layouts of the event types, read field by field in little-endian order. One per
 * reading thread: it keeps the UUID texts it met and its scratch arrays from message to message.
 */
final class EventDecoder {
    /** The largest value a characteristic can hold. */
    private static final int MAX_VALUE_LENGTH = 512;
    /* A notification's fields before its value: address, two UUID text fields, value length. */
    private static final int SERVICE_AT = 8;
    private static final int CHARACTERISTIC_AT = SERVICE_AT + Fields.UUID_TEXT_FIELD;
    private static final int VALUE_LENGTH_AT = CHARACTERISTIC_AT + Fields.UUID_TEXT_FIELD;
    private static final int VALUE_AT = VALUE_LENGTH_AT + 4;

    private static final ThreadLocal<EventDecoder> PER_THREAD = ThreadLocal.withInitial(EventDecoder::new);

    private final UuidTexts uuids = new UuidTexts();
    /* One scratch array per value length, made on first use (the record copies the value it gets). */
    private byte[][] scratch;

    static BleEvent decode(EventMessage message) {
        ByteBuffer payload = message.payloadBuffer();
        return PER_THREAD.get().decode(message.type(), payload, 0, payload.limit(), message);
    }

    /**
     * The event of the payload in {@code in}'s bytes {@code [at, end)} (absolute indexes that the
     * caller made sure are in the buffer, whose order is little-endian); {@code original} is kept
     * for an unknown type, if there is one.
     */
    BleEvent decode(int type, ByteBuffer in, int at, int end, EventMessage original) {
        // Nearly all of a stream is notifications: they are read in place, the rest field by field
        // (apart, so that this stays small enough to be compiled into the batch's loop).
        if (type == 1) return characteristicChanged(in, at, end);
        return fieldByField(type, in, at, end, original);
    }

    private static BleEvent fieldByField(int type, ByteBuffer in, int at, int end, EventMessage original) {
        ByteBuffer payload = in.slice(at, end - at).order(ByteOrder.LITTLE_ENDIAN);
        BleEvent event = switch (type) {
            case 2 -> watcherStopped(payload, false);
            case -6 -> watcherStopped(payload, true);
            case 3 -> {
                Session s = session(payload);
                yield new SessionStatusChanged(s.address, s.error, s.status, s.text);
            }
            case -7 -> {
                Session s = session(payload);
                yield new ConnectionLost(s.address, s.error, s.status, s.text);
            }
            case 4 -> pduSizeChanged(payload);
            case -1 -> new ExceptionCaught(true, Fields.zeroTerminated(payload, payload.remaining(), "exception text"));
            case -2 -> new ExceptionCaught(false, Fields.zeroTerminated(payload, payload.remaining(), "exception text"));
            default -> null;
        };
        if (event == null) {
            return new Unrecognized(original != null ? original
                    : new EventMessage(type, Fields.bytes(payload, payload.remaining(), "event payload")));
        }
        if (payload.hasRemaining()) throw leftOver(type, payload.remaining());
        return event;
    }

    private static LayoutException leftOver(int type, long count) {
        return new LayoutException("event " + type + ": " + count + " payload bytes left over");
    }

    private CharacteristicChanged characteristicChanged(ByteBuffer in, int at, int end) {
        int valueAt = at + VALUE_AT;
        if (valueAt > end) {
            throw new LayoutException("notification: needs " + VALUE_AT + " bytes before its value, " + (end - at)
                    + " in the payload");
        }
        long address = in.getLong(at);
        String service = uuids.read(in, at + SERVICE_AT, "service UUID");
        String characteristic = uuids.read(in, at + CHARACTERISTIC_AT, "characteristic UUID");
        long length = Integer.toUnsignedLong(in.getInt(at + VALUE_LENGTH_AT));
        int room = end - valueAt;
        if (length > room) throw new LayoutException("value: needs " + length + " bytes, " + room + " left");
        if (length < room) throw leftOver(1, room - length);
        return new CharacteristicChanged(address, service, characteristic, value(in, valueAt, room));
    }

    /* The value's bytes in this decoder's scratch array of their length: the record copies them once more. */
    private byte[] value(ByteBuffer in, int at, int length) {
        byte[] value = scratch(length);
        in.get(at, value);
        return value;
    }

    private byte[] scratch(int length) {
        if (length > MAX_VALUE_LENGTH) return new byte[length];
        if (scratch == null) scratch = new byte[MAX_VALUE_LENGTH + 1][];
        byte[] array = scratch[length];
        if (array == null) scratch[length] = array = new byte[length];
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
