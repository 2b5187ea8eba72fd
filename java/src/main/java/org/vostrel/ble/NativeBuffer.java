package org.vostrel.ble;

import com.sun.jna.Memory;
import com.sun.jna.Pointer;
import java.nio.ByteBuffer;

/**
 * Native memory the library writes into, sized once and reused. Not safe for use by two threads
 * at once: give each polling thread its own.
 */
public final class NativeBuffer {
    /** Room for a full batch of 511 events carrying values of up to 512 bytes. */
    public static final int EVENT_BATCH_SIZE = 511 * (8 + 86 + 512);
    /** Room for a full batch of ordinary advertisements; an oversized record ends a batch early. */
    public static final int ADVERTISEMENT_BATCH_SIZE = 1 << 20;

    private final Memory memory;
    /* The outputs of one call into this buffer: a size (8 bytes) at 0, a count or type (4) at 8. */
    private final Memory outputs = new Memory(16);

    public NativeBuffer(int size) {
        if (size <= 0) throw new IllegalArgumentException("buffer size must be positive: " + size);
        memory = new Memory(size);
    }

    Pointer sizeOutput() {
        return outputs;
    }

    Pointer countOutput() {
        return outputs.share(8);
    }

    long writtenSize() {
        return outputs.getLong(0);
    }

    int writtenCount() {
        return outputs.getInt(8);
    }

    void clearOutputs() {
        outputs.setLong(0, 0);
        outputs.setLong(8, 0);
    }

    public int size() {
        return (int) memory.size();
    }

    Pointer pointer() {
        return memory;
    }

    /** A view of the first {@code length} bytes, valid while this buffer lives and until its next use. */
    public ByteBuffer view(long length) {
        return memory.getByteBuffer(0, length);
    }
}
