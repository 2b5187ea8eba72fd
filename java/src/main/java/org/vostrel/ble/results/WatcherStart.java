package org.vostrel.ble.results;

/** Result of {@code startBLEAdvertisementWatcher}. */
public enum WatcherStart implements ResultCode {
    /** The watcher has started. */
    STARTED(2),
    /** The radio is in an unknown state. */
    RADIO_UNKNOWN(0),
    /** The machine has no Bluetooth radio. */
    NO_RADIO(-1),
    /** The Bluetooth radio is off. */
    RADIO_OFF(-2),
    /** The Bluetooth radio is disabled. */
    RADIO_DISABLED(-3),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    WatcherStart(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == STARTED;
    }

    public static WatcherStart of(int code) {
        return ResultCodes.of(WatcherStart.class, "startBLEAdvertisementWatcher", code);
    }
}
