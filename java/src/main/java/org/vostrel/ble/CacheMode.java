package org.vostrel.ble;

/** Where service discovery takes its answers from. */
public enum CacheMode {
    /** The system may answer from its cache. */
    CACHED(0),
    /** The device itself is asked. */
    UNCACHED(1);

    private final byte code;

    CacheMode(int code) {
        this.code = (byte) code;
    }

    public byte code() {
        return code;
    }
}
