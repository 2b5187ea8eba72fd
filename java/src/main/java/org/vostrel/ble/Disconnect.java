package org.vostrel.ble;

/**
 * A peripheral's connection ended: {@code requested} when this side closed it, otherwise the link
 * was lost (the device went away, or the system closed the session) with the Bluetooth error the
 * platform reported and the library's text.
 */
public record Disconnect(BleAddress address, boolean requested, int bluetoothError, String text) {}
