package org.vostrel.ble.examples;

import static java.nio.charset.StandardCharsets.UTF_8;
import static java.util.concurrent.TimeUnit.SECONDS;

import java.time.Duration;
import java.util.concurrent.CompletableFuture;
import org.vostrel.ble.Advertisement;
import org.vostrel.ble.BleAdapter;
import org.vostrel.ble.BleAddress;
import org.vostrel.ble.BleScanner;
import org.vostrel.ble.GattService;
import org.vostrel.ble.Peripheral;
import org.vostrel.ble.ScanFilter;
import org.vostrel.ble.Subscription;

/** The example java/README.md starts with: scan, connect, read, subscribe, write, disconnect. */
public final class QuickStart {
    @SuppressWarnings("try") // the scan and the subscriptions are held open, not used by name
    public static void main(String[] args) throws Exception {
        try (BleAdapter adapter = BleAdapter.open()) {
            CompletableFuture<Advertisement> seen = new CompletableFuture<>();
            try (BleScanner.Scan scan = adapter.scanner().start(ScanFilter.any().withService("180D"), seen::complete)) {
                seen.get(10, SECONDS); // the first heart-rate sensor seen
            }
            try (Peripheral sensor = adapter.connectAsync(seen.get().address(), Duration.ofSeconds(10)).get();
                 Peripheral uart = adapter.connect(BleAddress.parse("E8:31:CD:44:9B:02"))) {
                sensor.onDisconnect(d -> System.out.println("disconnected: " + d));
                System.out.println("battery " + sensor.read(sensor.characteristic("180F", "2A19"))[0] + " %");
                GattService echo = uart.service("a3c87500-8ed3-4bdf-8a39-a01bebede295");
                try (Subscription beats = sensor.subscribe(sensor.characteristic("180D", "2A37"),
                             v -> System.out.println("heart rate " + (v[1] & 0xFF)));
                     Subscription replies = uart.subscribe(echo.characteristic("a3c87502-8ed3-4bdf-8a39-a01bebede295"),
                             v -> System.out.println("echo: " + new String(v, UTF_8)))) {
                    uart.writeAsync(echo.characteristic("a3c87501-8ed3-4bdf-8a39-a01bebede295"),
                            "hello".getBytes(UTF_8), Duration.ofSeconds(5)).get();
                    Thread.sleep(1000);
                }
            } // both disconnected here
        }
    }
}
