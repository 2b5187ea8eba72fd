/**
 * Bluetooth Low Energy through the VostrelNativeBLE native library: {@code org.vostrel.ble} for
 * adapters, peripherals and subscriptions; {@code bind} for the raw exports and the simulated
 * runtime's control; {@code events}, {@code results} and {@code wire} for what the library hands
 * over.
 */
module org.vostrel.ble {
    requires com.sun.jna;

    exports org.vostrel.ble;
    exports org.vostrel.ble.bind;
    exports org.vostrel.ble.events;
    exports org.vostrel.ble.results;
    exports org.vostrel.ble.wire;

    // JNA binds the interfaces and the direct mapping by reflection.
    opens org.vostrel.ble.bind to com.sun.jna;
}
