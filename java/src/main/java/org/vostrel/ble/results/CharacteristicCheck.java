package org.vostrel.ble.results;

/** Result of {@code checkCharacteristic}. */
public enum CharacteristicCheck implements ResultCode {
    /** Found, with exactly the asked-for properties when they were asked for. */
    PRESENT(1),
    /** The service has no characteristic with that UUID. */
    NO_CHARACTERISTIC(-1),
    /** Found, but its properties differ. */
    PROPERTIES_DIFFER(-2),
    /** The device is not connected. */
    NOT_CONNECTED(-3),
    /** The device's services have not been discovered. */
    NOT_DISCOVERED(-4),
    /** No discovered service has the service UUID. */
    NO_SERVICE(-5),
    /** The service UUID text is not valid. */
    BAD_SERVICE_UUID(-6),
    /** The characteristic UUID text is not valid. */
    BAD_CHARACTERISTIC_UUID(-7),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    CharacteristicCheck(int code) {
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

    public static CharacteristicCheck of(int code) {
        return ResultCodes.of(CharacteristicCheck.class, "checkCharacteristic", code);
    }
}
