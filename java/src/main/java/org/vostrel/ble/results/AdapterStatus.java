package org.vostrel.ble.results;

/** The state of the Bluetooth radio ({@code checkBluetooth}). */
public enum AdapterStatus implements ResultCode {
    /** The Bluetooth radio is on. */
    ON(1),
    /** The radio's state is unknown. */
    UNKNOWN(0),
    /** The machine has no Bluetooth radio. */
    NO_RADIO(-1),
    /** The Bluetooth radio is off. */
    OFF(-2),
    /** The Bluetooth radio is disabled. */
    DISABLED(-3),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    AdapterStatus(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == ON;
    }

    public static AdapterStatus of(int code) {
        return ResultCodes.of(AdapterStatus.class, "checkBluetooth", code);
    }
}
