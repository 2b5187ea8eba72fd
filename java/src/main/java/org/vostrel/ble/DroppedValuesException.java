package org.vostrel.ble;

/**
 * A listener fell further behind than the adapter's value backlog allows, and the oldest value
 * waiting for it was dropped. Reported once per backlog, at its first drop;
 * {@link Subscription#droppedValues()} counts every value lost.
 */
public final class DroppedValuesException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final transient GattCharacteristic characteristic;

    /** For the values of {@code characteristic}, or of the scan when it is null. */
    DroppedValuesException(GattCharacteristic characteristic, int backlog) {
        super("the listener of " + (characteristic == null ? "the scan" : characteristic) + " fell " + backlog
                + " values behind; the oldest waiting values are dropped while it catches up");
        this.characteristic = characteristic;
    }

    /** The subscription's characteristic, or null for the scan's listener. */
    public GattCharacteristic characteristic() {
        return characteristic;
    }
}
