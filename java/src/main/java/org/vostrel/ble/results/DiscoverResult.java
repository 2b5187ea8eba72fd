package org.vostrel.ble.results;

/** Result of {@code discoverServices}. */
public enum DiscoverResult implements ResultCode {
    /** Discovery ran to its end. */
    DISCOVERED(1),
    /** Discovery failed (reported as an error event). */
    FAILED(-1),
    /** The device is not connected. */
    NOT_CONNECTED(-2),
    /** The device has no GATT session. */
    NO_SESSION(-3),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    DiscoverResult(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == DISCOVERED;
    }

    public static DiscoverResult of(int code) {
        return ResultCodes.of(DiscoverResult.class, "discoverServices", code);
    }
}
