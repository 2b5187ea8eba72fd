package org.vostrel.ble.wire;

/** Bytes that do not follow the layout they were read as (a length field pointing past the end, ...). */
public final class LayoutException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public LayoutException(String message) {
        super(message);
    }
}
