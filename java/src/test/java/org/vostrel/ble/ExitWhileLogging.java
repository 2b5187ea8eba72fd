package org.vostrel.ble;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.WatchResult;

/**
 * A host that leaves while the library's threads are still logging into its Java sink: a device
 * notifying as fast as the world can send, its services discovered again and again, and main
 * returning without disconnecting or draining.
 * Run in a VM of its own by {@link VmExitTest}.
 */
public final class ExitWhileLogging {
    public static void main(String[] args) throws InterruptedException {
        Ble ble = Ble.get();
        CountDownLatch logged = new CountDownLatch(2000);
        ble.setLogThreshold(4);
        ble.setLogSink((level, tag, message) -> logged.countDown());
        if (ble.connect(World.ECHO_UART, CacheMode.CACHED) != ConnectResult.CONNECTED) System.exit(2);
        if (ble.watch(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX) != WatchResult.WATCHING) System.exit(3);
        new EventPoller(ble, false, 0).start();
        Thread flood = new Thread(() -> {
            while (true) World.sim().vsim_notify(World.ECHO_UART, World.ECHO_SERVICE, World.ECHO_TX,
                    new com.sun.jna.Memory(20), new org.vostrel.ble.bind.SizeT(20));
        });
        flood.setDaemon(true);
        flood.start();
        // Discoveries too, whose findings cross into the Java layer's collector whatever the threshold.
        Thread discovering = new Thread(() -> {
            while (true) ble.discoverServices(World.ECHO_UART, CacheMode.CACHED);
        });
        discovering.setDaemon(true);
        discovering.start();
        if (!logged.await(60, TimeUnit.SECONDS)) System.exit(4);
        // Returning from main: the VM waits for every thread that is not a daemon.
    }
}
