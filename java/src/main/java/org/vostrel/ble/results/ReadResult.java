package org.vostrel.ble.results;

/** Result of {@code readCharacteristic}. */
public enum ReadResult implements ResultCode {
    /** The value was read and copied. */
    READ(1),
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
    /** The characteristic's properties are not exactly Read. */
    NOT_READABLE(-10),
    /** The read completed with another status. */
    OTHER_STATUS(-11),
    /** The value is longer than the buffer. */
    BUFFER_TOO_SMALL(-12),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    ReadResult(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == READ;
    }

    public static ReadResult of(int code) {
        return ResultCodes.of(ReadResult.class, "readCharacteristic", code);
    }
}
