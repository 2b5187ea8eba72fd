package org.vostrel.ble.results;

/** Result of {@code connectToDevice}. */
public enum ConnectResult implements ResultCode {
    /** Connected; the device is registered. */
    CONNECTED(3),
    /** The device was already registered; nothing was done. */
    ALREADY_CONNECTED(2),
    /** The radio is in an unknown state. */
    RADIO_UNKNOWN(0),
    /** The machine has no Bluetooth radio. */
    NO_RADIO(-1),
    /** The Bluetooth radio is off. */
    RADIO_OFF(-2),
    /** The Bluetooth radio is disabled. */
    RADIO_DISABLED(-3),
    /** The system knows no device with this address. */
    NO_DEVICE(-4),
    /** The device has no Bluetooth device id. */
    NO_DEVICE_ID(-5),
    /** No GATT session could be opened. */
    NO_SESSION(-6),
    /** closeNative ran while it was connecting: what it opened was closed again, nothing stays registered. */
    CLOSED_WHILE_CONNECTING(-7),
    /**
     * Called from the log sink on a thread whose own step this call would wait for (a teardown or a
     * write under way on that thread): nothing was done; try again once the sink has returned.
     */
    BUSY(-50),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    ConnectResult(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == CONNECTED || this == ALREADY_CONNECTED;
    }

    public static ConnectResult of(int code) {
        return ResultCodes.of(ConnectResult.class, "connectToDevice", code);
    }
}
