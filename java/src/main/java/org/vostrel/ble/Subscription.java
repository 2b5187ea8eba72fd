package org.vostrel.ble;

/** One listener of one characteristic's notifications; closing it stops delivery to it. */
public interface Subscription extends AutoCloseable {
    GattCharacteristic characteristic();

    @Override
    void close();
}
