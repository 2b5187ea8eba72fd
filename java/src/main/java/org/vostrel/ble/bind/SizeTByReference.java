package org.vostrel.ble.bind;

import com.sun.jna.Native;
import com.sun.jna.ptr.ByReference;

/**
 * A caller-owned {@code size_t} output, pointer-sized. The value is read back as an unsigned
 * number of the platform's width, so a 4-byte output never picks up bytes beyond it.
 */
public final class SizeTByReference extends ByReference {
    public SizeTByReference() {
        this(0);
    }

    public SizeTByReference(long value) {
        super(Native.SIZE_T_SIZE);
        setValue(value);
    }

    public void setValue(long value) {
        if (Native.SIZE_T_SIZE == 8) {
            getPointer().setLong(0, value);
        } else {
            getPointer().setInt(0, (int) value);
        }
    }

    public long getValue() {
        return Native.SIZE_T_SIZE == 8
                ? getPointer().getLong(0)
                : Integer.toUnsignedLong(getPointer().getInt(0));
    }

    /** The raw bytes of the output, so that a test can see its full width. */
    public byte[] rawBytes() {
        return getPointer().getByteArray(0, Native.SIZE_T_SIZE);
    }
}
