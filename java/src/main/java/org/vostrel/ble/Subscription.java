package org.vostrel.ble;

/**
 * One listener of one characteristic's notifications; closing it stops delivery to it (values
 * still waiting for it are dropped).
 */
public interface Subscription extends AutoCloseable {
    GattCharacteristic characteristic();

    /**
     * Values dropped because the listener was further behind than the adapter's value backlog
     * ({@link BleSettings#valueBacklog()}); the oldest waiting ones go first.
     */
    long droppedValues();

    @Override
    void close();
}
