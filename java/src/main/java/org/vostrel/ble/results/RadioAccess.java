package org.vostrel.ble.results;

/** What the system answered to switching the radio ({@code startBluetooth}, {@code stopBluetooth}). */
public enum RadioAccess implements ResultCode {
    /** The change was allowed. */
    ALLOWED(1),
    /** The system gave no reason. */
    UNSPECIFIED(0),
    /** The machine has no Bluetooth radio. */
    NO_RADIO(-1),
    /** The user denied the change. */
    DENIED_BY_USER(-2),
    /** The system denied the change. */
    DENIED_BY_SYSTEM(-3),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    RadioAccess(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == ALLOWED;
    }

    public static RadioAccess of(int code) {
        return ResultCodes.of(RadioAccess.class, "startBluetooth/stopBluetooth", code);
    }
}
