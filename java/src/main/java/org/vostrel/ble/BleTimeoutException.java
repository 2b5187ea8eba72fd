package org.vostrel.ble;

import java.util.concurrent.TimeoutException;

/**
 * A blocking call took longer than its timeout. The library's call goes on; what it brings late
 * is undone as for the {@code Async} forms (see {@link BleFuture}).
 */
public final class BleTimeoutException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    BleTimeoutException(TimeoutException timeout) {
        super(timeout.getMessage(), timeout);
    }
}
