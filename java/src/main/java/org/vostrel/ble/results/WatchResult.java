package org.vostrel.ble.results;

/** Result of {@code watchCharacteristicChanges}. */
public enum WatchResult implements ResultCode {
    /** Notifications are now delivered as events. */
    WATCHING(1),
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
    /** The characteristic's properties are not exactly Notify. */
    NOT_NOTIFIABLE(-10),
    /** The descriptor write completed with another status. */
    OTHER_STATUS(-11),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    WatchResult(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == WATCHING;
    }

    public static WatchResult of(int code) {
        return ResultCodes.of(WatchResult.class, "watchCharacteristicChanges", code);
    }
}
