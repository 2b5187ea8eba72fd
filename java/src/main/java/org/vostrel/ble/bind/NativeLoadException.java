package org.vostrel.ble.bind;

/**
 * The native libraries could not be loaded; the message lists every place that was looked in and
 * why each failed. Nothing of the failure is kept: a later attempt starts afresh.
 */
public final class NativeLoadException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public NativeLoadException(String message) {
        super(message);
    }
}
