package org.vostrel.ble.results;

/** Why {@code getMaxPduSize} gave no size. */
public enum PduSizeFailure implements ResultCode {
    /** The device is not connected. */
    NOT_CONNECTED(-1),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    PduSizeFailure(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return false;
    }
}
