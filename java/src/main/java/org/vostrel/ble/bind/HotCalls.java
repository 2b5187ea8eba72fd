package org.vostrel.ble.bind;

import com.sun.jna.Native;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;

/**
 * The exports a poller calls all the time, bound by JNA's direct mapping: primitive and pointer
 * arguments only, so a call costs a fraction of the interface mapping's. {@code size_t} crosses as
 * a {@code long}, which is its width on 64-bit VMs only; a 32-bit VM uses {@link NativeBle}.
 * Outputs go to caller-owned native memory: {@code size_t} and {@code uint64_t} outputs are 8
 * bytes, counts and types 4.
 */
public final class HotCalls {
    /** True when this VM can use the direct mapping. */
    public static final boolean AVAILABLE = Platform.is64Bit();

    static {
        if (AVAILABLE) Native.register(HotCalls.class, Libraries.nativeLibrary());
    }

    private HotCalls() {}

    public static native int getEvent(Pointer eventType, long bufferSize, Pointer buffer, Pointer messageLength);

    public static native int getEventsAsByteBuffer(long bufferSize, Pointer buffer, Pointer bytesWritten,
            Pointer eventCount);

    public static native int getErrorEvent(Pointer eventType, long bufferSize, Pointer buffer, Pointer messageLength);

    public static native int getErrorEventsAsByteBuffer(long bufferSize, Pointer buffer, Pointer bytesWritten,
            Pointer eventCount);

    public static native int getAdvertisementsAsByteBuffer(long bufferSize, Pointer buffer, Pointer bytesWritten,
            Pointer recordCount);
}
