package org.vostrel.ble;

import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.wire.Advertisement;

/** What an {@link EventPoller} hands over, on its own thread. */
public interface BleListener {
    default void onEvent(BleEvent event) {}

    default void onAdvertisement(Advertisement advertisement) {}

    /**
     * Bytes from the library that could not be read by their layout, or anything a listener threw
     * (errors too). A {@link VirtualMachineError} is reported here and then ends the poller.
     */
    default void onFailure(Throwable failure) {}
}
