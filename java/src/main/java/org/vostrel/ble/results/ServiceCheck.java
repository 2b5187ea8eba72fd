package org.vostrel.ble.results;

/** Result of {@code checkService}. */
public enum ServiceCheck implements ResultCode {
    /** The service is among the discovered services. */
    PRESENT(1),
    /** It is not. */
    ABSENT(-1),
    /** The device is not connected. */
    NOT_CONNECTED(-2),
    /** The service UUID text is not valid. */
    BAD_SERVICE_UUID(-3),
    /** The device's services have not been discovered. */
    NOT_DISCOVERED(-4),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    ServiceCheck(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == PRESENT;
    }

    public static ServiceCheck of(int code) {
        return ResultCodes.of(ServiceCheck.class, "checkService", code);
    }
}
