package org.vostrel.ble;

import org.vostrel.ble.results.UnexpectedResultException;

/** Result of {@code getMaxPduSize}: the session's current maximum PDU size, or why there is none. */
public record MaxPduSize(int code) {
    public static final int NOT_CONNECTED = -1;
    public static final int FAILURE = -100;

    public MaxPduSize {
        if (code < 0 && code != NOT_CONNECTED && code != FAILURE) {
            throw new UnexpectedResultException("getMaxPduSize", code);
        }
    }

    public boolean known() {
        return code >= 0;
    }

    /** The size in bytes; only when {@link #known()}. */
    public int bytes() {
        if (!known()) throw new IllegalStateException("no PDU size: code " + code);
        return code;
    }
}
