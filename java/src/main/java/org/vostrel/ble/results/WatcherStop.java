package org.vostrel.ble.results;

/** Result of {@code stopBLEAdvertisementWatcher}. */
public enum WatcherStop implements ResultCode {
    /** No watcher exists, or it was asked to stop (a watcher-stopped event follows). */
    STOPPED(3),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    WatcherStop(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == STOPPED;
    }

    public static WatcherStop of(int code) {
        return ResultCodes.of(WatcherStop.class, "stopBLEAdvertisementWatcher", code);
    }
}
