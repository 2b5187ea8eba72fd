/**
 * Bluetooth Low Energy through the VostrelNativeBLE native library: {@code org.vostrel.ble} for
 * adapters, peripherals and subscriptions; {@code bind} for the raw exports and the simulated
 * runtime's control; {@code events}, {@code results} and {@code wire} for what the library hands
 * over.
 *
 * <p>The natives in this jar ({@code linux-x86-64/}) talk to the <b>simulated</b> Bluetooth runtime:
 * scripted radios and devices, never a real radio. {@code linux-x86-64/vostrel-natives.properties}
 * names the runtime, and {@code org.vostrel.ble.bind.Libraries.origin().simulated()} tells at run
 * time.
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
