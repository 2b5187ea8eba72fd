package org.vostrel.ble.events;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.List;
import java.util.NoSuchElementException;
import org.vostrel.ble.wire.EventMessage;
import org.vostrel.ble.wire.Fields;
import org.vostrel.ble.wire.LayoutException;

/**
 * The events of one batch as {@code getEventsAsByteBuffer} writes it ({@code count} messages back
 * to back, each found by the payload length at offset 4 of the one before), read one at a time
 * straight from the buffer: each message becomes its event in place, with no copy of the message
 * on the way. The buffer must hold the batch until it is read.
 *
 * <p>One reader reuses it from batch to batch (it keeps the UUID texts it met); not for two
 * threads at once.
 */
public final class EventBatch {
    private final EventDecoder decoder = new EventDecoder();
    private ByteBuffer in;
    private int at;
    private int left;

    /**
     * Starts on the batch in the first {@code bytesWritten} bytes from {@code batch}'s position,
     * after checking the framing of all of it (the messages must end exactly at {@code
     * bytesWritten}): a batch that breaks it is a LayoutException, and nothing of it is read.
     */
    public EventBatch start(ByteBuffer batch, long bytesWritten, int count) {
        clear();
        ByteBuffer all = batch.position() == 0 && batch.order() == ByteOrder.LITTLE_ENDIAN ? batch
                : Fields.littleEndian(batch);
        checkFraming(all, bytesWritten, count);
        in = all;
        left = Math.max(0, count);
        return this;
    }

    /** Ends the batch: no events are left. */
    public EventBatch clear() {
        in = null;
        at = 0;
        left = 0;
        return this;
    }

    /** The events not read yet. */
    public int remaining() {
        return left;
    }

    public boolean hasNext() {
        return left > 0;
    }

    /**
     * The next event. A payload that does not follow its type's layout is a LayoutException; the
     * batch then goes on with the message after it.
     */
    public BleEvent next() {
        if (left == 0) throw new NoSuchElementException("the batch is read");
        int type = in.getInt(at);
        int payload = at + EventMessage.HEADER;
        int end = payload + in.getInt(at + 4);
        at = end;
        left--;
        return decoder.decode(type, in, payload, end, null);
    }

    /** The events not read yet, in order; the first payload that breaks its layout is a LayoutException. */
    public List<BleEvent> toList() {
        List<BleEvent> events = new ArrayList<>(left);
        while (hasNext()) events.add(next());
        return events;
    }

    private static void checkFraming(ByteBuffer in, long bytesWritten, int count) {
        if (bytesWritten < 0 || bytesWritten > in.limit()) {
            throw new LayoutException("event batch: needs " + bytesWritten + " bytes, " + in.limit() + " left");
        }
        long at = 0;
        for (int i = 0; i < count; i++) {
            if (at + EventMessage.HEADER > bytesWritten) {
                throw new LayoutException("event " + i + " of " + count + ": its header is past the "
                        + bytesWritten + " bytes written");
            }
            long length = Integer.toUnsignedLong(in.getInt((int) at + 4));
            at += EventMessage.HEADER + length;
            if (at > bytesWritten) {
                throw new LayoutException("event " + i + " of " + count + ": a payload of " + length
                        + " bytes ends past the " + bytesWritten + " bytes written");
            }
        }
        if (at != bytesWritten) throw new LayoutException("event batch: " + (bytesWritten - at) + " bytes left over");
    }
}
