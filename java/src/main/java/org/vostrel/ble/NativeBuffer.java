package org.vostrel.ble;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.events.EventBatch;

/**
 * Native memory the library writes into, sized once and reused. Not safe for use by two threads
 * at once: give each polling thread its own.
 */
public final class NativeBuffer {
    /** Room for a full batch of 511 events carrying values of up to 512 bytes. */
    public static final int EVENT_BATCH_SIZE = 511 * (8 + 86 + 512);
    /** Room for a full batch of ordinary advertisements; an oversized record ends a batch early. */
    public static final int ADVERTISEMENT_BATCH_SIZE = 1 << 20;

    private final ByteBuffer memory;
    /* The outputs of one call into this buffer: a size (8 bytes) at 0, a count or type (4) at 8. */
    private final ByteBuffer outputs = ByteBuffer.allocateDirect(16).order(ByteOrder.LITTLE_ENDIAN);
    private final long memoryAddress;
    private final long outputsAddress;
    /* The reader of the event batches written here, made on the first: it keeps what repeats. */
    private EventBatch eventBatch;

    public NativeBuffer(int size) {
        if (size <= 0) throw new IllegalArgumentException("buffer size must be positive: " + size);
        memory = ByteBuffer.allocateDirect(size).order(ByteOrder.LITTLE_ENDIAN);
        memoryAddress = Libraries.binding().address(memory);
        outputsAddress = Libraries.binding().address(outputs);
    }

    long sizeOutput() {
        return outputsAddress;
    }

    long countOutput() {
        return outputsAddress + 8;
    }

    long writtenSize() {
        return outputs.getLong(0);
    }

    int writtenCount() {
        return outputs.getInt(8);
    }

    void clearOutputs() {
        outputs.putLong(0, 0);
        outputs.putLong(8, 0);
    }

    /** The whole memory, little-endian, for reading in place. */
    ByteBuffer memory() {
        return memory;
    }

    EventBatch eventBatch() {
        if (eventBatch == null) eventBatch = new EventBatch();
        return eventBatch;
    }

    public int size() {
        return memory.capacity();
    }

    /** The memory's address, valid while this buffer lives. */
    public long address() {
        return memoryAddress;
    }

    /** A view of the first {@code length} bytes, valid while this buffer lives and until its next use. */
    public ByteBuffer view(long length) {
        return memory.slice(0, (int) length).order(ByteOrder.LITTLE_ENDIAN);
    }
}
