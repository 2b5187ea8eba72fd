package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.BleScanner.EndReason;
import org.vostrel.ble.BleScanner.Scan;
import org.vostrel.ble.BleScanner.ScanEnd;

/** A scan of the default world through the adapter: the filter applies, devices are kept once each. */
class ScannerTest extends AdapterTestBase {
    private static final String WATCHER_STOP = "BluetoothLEAdvertisementWatcher.Stop";

    @Test
    void devicesAreKeptOnceEachWithTheSignalStrengthLastSeen() throws Exception {
        List<Advertisement> heard = new CopyOnWriteArrayList<>();
        CountDownLatch pulses = new CountDownLatch(4);
        try (BleScanner.Scan scan = adapter.scanner().start(ScanFilter.any().withMinRssi(-70), ad -> {
            heard.add(ad);
            if (ad.address().equals(HEART_RATE)) pulses.countDown();
        })) {
            assertTrue(pulses.await(20, TimeUnit.SECONDS), "the heart-rate sensor advertises");
        }
        sync();
        Map<BleAddress, Advertisement> devices = adapter.scanner().devices();
        assertTrue(heard.stream().allMatch(ad -> ad.rssi() >= -70), heard::toString);
        assertEquals(heard.stream().map(Advertisement::address).distinct().sorted().toList(),
                List.copyOf(devices.keySet()));
        Advertisement last = heard.stream().filter(ad -> ad.address().equals(HEART_RATE)).reduce((a, b) -> b)
                .orElseThrow();
        assertEquals(last.rssi(), devices.get(HEART_RATE).rssi());
        assertTrue(heard.stream().filter(ad -> ad.address().equals(HEART_RATE)).map(Advertisement::rssi).distinct()
                .count() > 1, "the sensor's signal strength varies, so last-seen is not any-seen");
        assertEquals(List.of(), failures);
    }

    @Test
    void aScanWithoutAListenerKeepsWhatItFinds() throws Exception {
        try (Scan scan = adapter.scanner().start(ScanFilter.any().withService("180D"))) {
            long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
            while (!adapter.scanner().devices().containsKey(HEART_RATE)) {
                assertTrue(System.nanoTime() < end, "the heart-rate sensor was not seen");
                sync();
            }
        }
        assertEquals(List.of(HEART_RATE), List.copyOf(adapter.scanner().devices().keySet()));
    }

    static Stream<Arguments> endings() {
        return Stream.of(
                Arguments.of(EndReason.CLOSED, 0, (Function<ScannerTest, Scan>) t -> {
                    Scan scan = t.adapter.scanner().start(ScanFilter.any(), ad -> {});
                    scan.close();
                    return scan;
                }),
                Arguments.of(EndReason.ELAPSED, 0, (Function<ScannerTest, Scan>) t ->
                        t.adapter.scanner().start(ScanFilter.any(), ad -> {}, Duration.ofMillis(20))),
                Arguments.of(EndReason.PLATFORM, 7, (Function<ScannerTest, Scan>) t -> {
                    Scan scan = t.adapter.scanner().start(ScanFilter.any(), ad -> {});
                    World.check(World.sim().vsim_stop_watchers(7), "stopping the watcher");
                    return scan;
                }),
                Arguments.of(EndReason.ADAPTER_CLOSED, 0, (Function<ScannerTest, Scan>) t -> {
                    Scan scan = t.adapter.scanner().start(ScanFilter.any(), ad -> {});
                    t.adapter.close();
                    return scan;
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("endings")
    void aScanTellsItsOwnerHowItEnded(EndReason reason, int bluetoothError, Function<ScannerTest, Scan> run)
            throws Exception {
        long stopsBefore = World.sim().vsim_call_count(WATCHER_STOP);
        Scan scan = run.apply(this);
        ScanEnd end = scan.ended().get(20, TimeUnit.SECONDS);
        assertEquals(reason, end.reason(), end::toString);
        assertEquals(bluetoothError, end.bluetoothError());
        if (reason == EndReason.PLATFORM) assertTrue(end.text().endsWith("error 7"), end::text);
        long stops = reason == EndReason.PLATFORM ? 0 : 1;
        assertEquals(stops, World.sim().vsim_call_count(WATCHER_STOP) - stopsBefore, "stopped by this side");
        if (reason == EndReason.ADAPTER_CLOSED) return;
        try (Scan next = adapter.scanner().start(ScanFilter.any())) {
            assertTrue(!next.ended().isDone(), "a new scan runs");
        }
    }

    @Test
    void aTimedScanReturnsTheDevicesItSaw() throws Exception {
        Map<BleAddress, Advertisement> seen = adapter.scanner().scanFor(ScanFilter.any().withService("180D"),
                Duration.ofMillis(10));
        assertTrue(seen.isEmpty() || List.copyOf(seen.keySet()).equals(List.of(HEART_RATE)), seen::toString);
        assertEquals(seen, adapter.scanner().devices());
    }

    @Test
    void awaitingTheScansEndInsideItsOwnListenerFailsAtOnce() throws Exception {
        CompletableFuture<Scan> started = new CompletableFuture<>();
        CompletableFuture<Throwable> awaited = new CompletableFuture<>();
        try (Scan scan = adapter.scanner().start(ScanFilter.any(), ad -> {
            try {
                started.get().ended().get(EventCollector.DEADLINE.toSeconds(), TimeUnit.SECONDS);
                awaited.complete(null);
            } catch (Throwable failure) {
                awaited.complete(failure);
            }
        })) {
            started.complete(scan);
            Throwable refused = awaited.get(EventCollector.DEADLINE.toSeconds() * 2, TimeUnit.SECONDS);
            assertTrue(refused instanceof IllegalStateException, String.valueOf(refused));
        }
    }
}
