package org.vostrel.ble.results;

/** Result of {@code writeCharacteristic}. */
public enum WriteResult implements ResultCode {
    /** Every chunk was written and acknowledged. */
    WRITTEN(1),
    /** The device was unreachable. */
    UNREACHABLE(-1),
    /** The device answered with a protocol error. */
    PROTOCOL_ERROR(-2),
    /** The device denied access. */
    ACCESS_DENIED(-3),
    /** The device is not connected. */
    NOT_CONNECTED(-4),
    /** The service UUID text is not valid. */
    BAD_SERVICE_UUID(-5),
    /** The device's services have not been discovered. */
    NOT_DISCOVERED(-6),
    /** No discovered service has the service UUID. */
    NO_SERVICE(-7),
    /** The characteristic UUID text is not valid. */
    BAD_CHARACTERISTIC_UUID(-8),
    /** The service has no characteristic with that UUID. */
    NO_CHARACTERISTIC(-9),
    /** The characteristic's properties are not exactly Write. */
    NOT_WRITABLE(-10),
    /** The session's maximum PDU size is below 4. */
    PDU_TOO_SMALL(-11),
    /** A chunk's write completed with another status. */
    OTHER_STATUS(-12),
    /**
     * Called from the log sink on a thread whose own step this call would wait for (a teardown or a
     * write under way on that thread): nothing was done; try again once the sink has returned.
     */
    BUSY(-50),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    WriteResult(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == WRITTEN;
    }

    public static WriteResult of(int code) {
        return ResultCodes.of(WriteResult.class, "writeCharacteristic", code);
    }
}
