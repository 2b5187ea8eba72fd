package org.vostrel.ble.bind;

import com.sun.jna.IntegerType;
import com.sun.jna.Native;

/** An unsigned, pointer-sized integer: {@code size_t} of the platform (8 bytes on 64-bit, 4 on 32-bit). */
public final class SizeT extends IntegerType {
    private static final long serialVersionUID = 1L;

    public SizeT() {
        this(0);
    }

    public SizeT(long value) {
        super(Native.SIZE_T_SIZE, value, true);
    }
}
