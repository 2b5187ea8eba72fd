package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.Map;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.wire.Advertisement;

/** A scan of the default world through the adapter: the filter applies, devices are kept once each. */
class ScannerTest extends AdapterTestBase {
    @Test
    void devicesAreKeptOnceEachWithTheSignalStrengthLastSeen() throws Exception {
        List<Advertisement> heard = new CopyOnWriteArrayList<>();
        CountDownLatch pulses = new CountDownLatch(4);
        try (Scanner.Scan scan = adapter.scanner().start(ScanFilter.any().withMinRssi(-70), ad -> {
            heard.add(ad);
            if (ad.address() == World.HEART_RATE) pulses.countDown();
        })) {
            assertTrue(pulses.await(20, TimeUnit.SECONDS), "the heart-rate sensor advertises");
        }
        sync();
        Map<BleAddress, Advertisement> devices = adapter.scanner().devices();
        assertTrue(heard.stream().allMatch(ad -> ad.rssi() >= -70), heard::toString);
        assertEquals(heard.stream().map(ad -> BleAddress.of(ad.address())).distinct().sorted().toList(),
                List.copyOf(devices.keySet()));
        Advertisement last = heard.stream().filter(ad -> ad.address() == World.HEART_RATE).reduce((a, b) -> b)
                .orElseThrow();
        assertEquals(last.rssi(), devices.get(HEART_RATE).rssi());
        assertTrue(heard.stream().filter(ad -> ad.address() == World.HEART_RATE).map(Advertisement::rssi).distinct()
                .count() > 1, "the sensor's signal strength varies, so last-seen is not any-seen");
        assertEquals(List.of(), failures);
    }
}
