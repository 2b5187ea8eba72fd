package org.vostrel.ble.events;

import java.util.Optional;

/** The type codes of event messages; negative codes are error events. */
public enum EventType {
    CHARACTERISTIC_CHANGED(1),
    WATCHER_STOPPED(2),
    SESSION_STATUS_CHANGED(3),
    PDU_SIZE_CHANGED(4),
    EXCEPTION_CAUGHT(-1),
    UNKNOWN_EXCEPTION_CAUGHT(-2),
    WATCHER_STOPPED_WITH_ERROR(-6),
    CONNECTION_LOST(-7);

    private final int code;

    EventType(int code) {
        this.code = code;
    }

    public int code() {
        return code;
    }

    public boolean isError() {
        return code < 0;
    }

    public static Optional<EventType> of(int code) {
        for (EventType type : values()) {
            if (type.code == code) return Optional.of(type);
        }
        return Optional.empty();
    }
}
