package org.vostrel.ble.bind;

import com.sun.jna.Native;
import com.sun.jna.Platform;

/**
 * The exports a poller calls all the time, bound by JNA's direct mapping: primitive and pointer
 * arguments only, so a call costs a fraction of the interface mapping's. {@code size_t} crosses as
 * a {@code long}, which is its width on 64-bit VMs only; a 32-bit VM uses {@link NativeBle}.
 * Pointers cross as the {@code long} addresses of caller-owned native memory (a pointer's width
 * on these VMs): {@code size_t} and {@code uint64_t} outputs are 8 bytes, counts and types 4.
 */
public final class HotCalls {
    /** True when this VM can use the direct mapping. */
    public static final boolean AVAILABLE = Platform.is64Bit();

    static {
        if (AVAILABLE) Native.register(HotCalls.class, Libraries.nativeLibrary());
    }

    private HotCalls() {}

    public static native int getEvent(long eventType, long bufferSize, long buffer, long messageLength);

    public static native int getEventsAsByteBuffer(long bufferSize, long buffer, long bytesWritten,
            long eventCount);

    public static native int getErrorEvent(long eventType, long bufferSize, long buffer, long messageLength);

    public static native int getErrorEventsAsByteBuffer(long bufferSize, long buffer, long bytesWritten,
            long eventCount);

    public static native int getAdvertisementsAsByteBuffer(long bufferSize, long buffer, long bytesWritten,
            long recordCount);
}
