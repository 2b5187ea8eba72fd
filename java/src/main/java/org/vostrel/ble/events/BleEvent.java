package org.vostrel.ble.events;

import java.nio.ByteBuffer;
import java.util.Arrays;
import org.vostrel.ble.wire.EventMessage;

/**
 * An event message, decoded by its type code. Each record is one payload layout; a type code
 * the layer does not know becomes {@link Unrecognized} rather than an error.
 */
public sealed interface BleEvent {

    /** The message's type code. */
    int typeCode();

    /** A notified characteristic value: address, the two UUID texts, the value bytes. */
    record CharacteristicChanged(long address, String serviceUuid, String characteristicUuid, byte[] value)
            implements BleEvent {
        public CharacteristicChanged {
            value = value.clone();
        }

        @Override
        public byte[] value() {
            return value.clone();
        }

        @Override
        public int typeCode() {
            return EventType.CHARACTERISTIC_CHANGED.code();
        }

        @Override
        public boolean equals(Object o) {
            return o instanceof CharacteristicChanged c && address == c.address && serviceUuid.equals(c.serviceUuid)
                    && characteristicUuid.equals(c.characteristicUuid) && Arrays.equals(value, c.value);
        }

        @Override
        public int hashCode() {
            return Long.hashCode(address) * 31 + Arrays.hashCode(value);
        }

        @Override
        public String toString() {
            return String.format("CharacteristicChanged[%016X, %s/%s, %d bytes]", address, serviceUuid,
                    characteristicUuid, value.length);
        }
    }

    /** The watcher stopped; {@code withError} tells a stop that was not asked for or failed. */
    record WatcherStopped(boolean withError, int bluetoothError, String text) implements BleEvent {
        @Override
        public int typeCode() {
            return (withError ? EventType.WATCHER_STOPPED_WITH_ERROR : EventType.WATCHER_STOPPED).code();
        }
    }

    /** A GATT session's status changed (0 closed, 1 active) and the link is not counted as lost. */
    record SessionStatusChanged(long address, int bluetoothError, int status, String text) implements BleEvent {
        @Override
        public int typeCode() {
            return EventType.SESSION_STATUS_CHANGED.code();
        }
    }

    /** A registered device's session closed: the library has disconnected it. */
    record ConnectionLost(long address, int bluetoothError, int status, String text) implements BleEvent {
        @Override
        public int typeCode() {
            return EventType.CONNECTION_LOST.code();
        }
    }

    /** A session's maximum PDU size changed. */
    record PduSizeChanged(long address, int maxPduSize, String text) implements BleEvent {
        @Override
        public int typeCode() {
            return EventType.PDU_SIZE_CHANGED.code();
        }
    }

    /** An exception the library caught and reported; {@code standard} tells which of the two kinds. */
    record ExceptionCaught(boolean standard, String text) implements BleEvent {
        @Override
        public int typeCode() {
            return (standard ? EventType.EXCEPTION_CAUGHT : EventType.UNKNOWN_EXCEPTION_CAUGHT).code();
        }
    }

    /** A message of a type code this layer does not know, kept as it came. */
    record Unrecognized(EventMessage message) implements BleEvent {
        @Override
        public int typeCode() {
            return message.type();
        }
    }

    /** Decodes a message by its type; a payload that does not follow its type's layout is a LayoutException. */
    static BleEvent decode(EventMessage message) {
        return EventDecoder.decode(message);
    }

    /**
     * Decodes a batch as {@code getEventsAsByteBuffer} writes it ({@code count} messages in the
     * first {@code bytesWritten} bytes) straight into events, with the checks of
     * {@link EventMessage#parseBatch} and {@link #decode(EventMessage)} but no copy of each
     * message on the way. A reader of batch after batch keeps one {@link EventBatch} instead.
     */
    public static java.util.List<BleEvent> decodeBatch(ByteBuffer batch, long bytesWritten, int count) {
        return new EventBatch().start(batch, bytesWritten, count).toList();
    }

    /** Decodes the payload of a message whose whole bytes (header included) are in {@code message}. */
    static BleEvent decode(ByteBuffer message) {
        return decode(EventMessage.parse(message));
    }
}
