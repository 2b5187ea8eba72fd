package org.vostrel.ble.results;

/** Result of {@code sendDisconnect}. */
public enum DisconnectResult implements ResultCode {
    /** Disconnected and removed from the registry. */
    DISCONNECTED(1),
    /** The device was not registered; nothing was done. */
    NOT_CONNECTED(-1),
    /**
     * Called from the log sink on a thread whose own step this call would wait for (a teardown or a
     * write under way on that thread): nothing was done; try again once the sink has returned.
     */
    BUSY(-50),
    /** A failure was caught inside the library and reported as an error event. */
    FAILURE(-100);

    private final int code;

    DisconnectResult(int code) {
        this.code = code;
    }

    @Override
    public int code() {
        return code;
    }

    @Override
    public boolean succeeded() {
        return this == DISCONNECTED;
    }

    public static DisconnectResult of(int code) {
        return ResultCodes.of(DisconnectResult.class, "sendDisconnect", code);
    }
}
