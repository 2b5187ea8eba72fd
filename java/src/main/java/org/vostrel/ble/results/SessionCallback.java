package org.vostrel.ble.results;

/** Result of {@code activateGATTSessionCallback}. */
public enum SessionCallback implements ResultCode {
    /** Session status and PDU size changes are now reported as events. */
    ACTIVATED(1),
    /** The device is not connected. */
    NOT_CONNECTED(-1),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    SessionCallback(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == ACTIVATED;
    }

    public static SessionCallback of(int code) {
        return ResultCodes.of(SessionCallback.class, "activateGATTSessionCallback", code);
    }
}
