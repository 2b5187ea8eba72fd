package org.vostrel.ble.examples;

import java.util.Comparator;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import org.vostrel.ble.Ble;
import org.vostrel.ble.BleListener;
import org.vostrel.ble.CacheMode;
import org.vostrel.ble.CharacteristicProperties;
import org.vostrel.ble.EventPoller;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.ConnectionLost;
import org.vostrel.ble.events.BleEvent.ExceptionCaught;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.CharacteristicCheck;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.wire.Advertisement;

/**
 * Scans for a few seconds, lists the devices heard, connects to a heart-rate sensor, prints its
 * measurements for a few seconds and disconnects.
 *
 * <p>Run with the native libraries on JNA's path: {@code -Djna.library.path=<dir of the library>}.
 */
public final class HeartRateMonitor {
    static final long SENSOR = 0x0000C47F510A3E21L;
    static final String HEART_RATE_SERVICE = "0000180d-0000-1000-8000-00805f9b34fb";
    static final String HEART_RATE_MEASUREMENT = "00002a37-0000-1000-8000-00805f9b34fb";

    public static void main(String[] args) throws InterruptedException {
        Ble ble = Ble.get();
        // Only failures: the library's notices and progress lines would drown the output, and the
        // others never leave the native filter.
        ble.setLogThreshold(0);
        ble.setLogSink((level, tag, message) -> System.out.println("[library] " + tag + " " + message));
        if (ble.checkBluetooth() != AdapterStatus.ON) {
            System.err.println("Bluetooth is not on: " + ble.checkBluetooth());
            System.exit(1);
        }

        Map<Long, Advertisement> heard = new ConcurrentHashMap<>();
        BleListener listener = new BleListener() {
            @Override
            public void onAdvertisement(Advertisement advertisement) {
                heard.merge(advertisement.address(), advertisement,
                        (old, now) -> now.localName().isEmpty() ? old : now);
            }

            @Override
            public void onEvent(BleEvent event) {
                if (event instanceof CharacteristicChanged value && value.address() == SENSOR) {
                    System.out.println("heart rate: " + beatsPerMinute(value.value()) + " bpm");
                } else if (event instanceof ConnectionLost lost) {
                    System.out.println("connection lost: " + lost.text());
                } else if (event instanceof ExceptionCaught failure) {
                    System.out.println("library failure: " + failure.text());
                }
            }
        };

        EventPoller poller = new EventPoller(ble, true, 5).addListener(listener).start();
        try {
            WatcherStart scan = ble.startScan("heart rate monitor", -127, -128, 0);
            if (scan != WatcherStart.STARTED) throw new IllegalStateException("scan: " + scan);
            Thread.sleep(2000);
            ble.stopScan();

            System.out.println("Devices heard:");
            heard.values().stream().sorted(Comparator.comparingInt(Advertisement::rssi).reversed())
                    .forEach(a -> System.out.printf("  %s  %4d dBm  %-12s %s%n", Ble.formatAddress(a.address()),
                    a.rssi(), a.localName().isEmpty() ? "(no name)" : a.localName(), a.serviceUuids()));

            ConnectResult connected = ble.connect(SENSOR, CacheMode.UNCACHED);
            System.out.println("connect " + Ble.formatAddress(SENSOR) + ": " + connected);
            if (!connected.succeeded()) return;
            CharacteristicCheck check = ble.checkCharacteristic(SENSOR, HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT,
                    CharacteristicProperties.NOTIFY);
            WatchResult watch = ble.watch(SENSOR, HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT);
            System.out.println("heart rate measurement: " + check + ", " + watch);
            Thread.sleep(3000);
            System.out.println("disconnect: " + ble.disconnect(SENSOR));
        } finally {
            ble.closeNative();
            poller.close();
        }
    }

    /** A Heart Rate Measurement value: flags, then the rate in 8 or (flag bit 0) 16 bits. */
    static int beatsPerMinute(byte[] value) {
        if (value.length < 2) return -1;
        boolean sixteenBits = (value[0] & 1) != 0;
        if (sixteenBits && value.length >= 3) return (value[1] & 0xFF) | (value[2] & 0xFF) << 8;
        return value[1] & 0xFF;
    }
}
