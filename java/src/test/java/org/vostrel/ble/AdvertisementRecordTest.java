package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Optional;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.wire.Advertisement;
import org.vostrel.ble.wire.DataSection;

/** Advertisement records read in Java, compared with what the scripted advertiser sent. */
class AdvertisementRecordTest {
    private static final long ADVERTISER = 0x123456789ABCL;
    private static final String NAME = "\u03a9mega-7 \u2602";
    private static final String CUSTOM = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
    private static final String WORLD = """
            {
              "radios": [ { "kind": "Bluetooth", "state": "On", "accessStatus": "Allowed" } ],
              "advertisers": [
                { "address": "12:34:56:78:9A:BC", "extended": true, "name": "%s", "intervalMs": 20, "rssi": -42, "flags": 6,
                  "serviceUuids": ["180F", "%s"],
                  "manufacturerData": [ { "company": 4660, "data": "DE AD BE EF" } ],
                  "sections": [ { "type": 42, "data": "" } ] }
              ]
            }
            """.formatted(NAME, CUSTOM);
    private final Ble ble = Ble.get();

    @AfterEach
    void back() {
        World.restoreDefault();
    }

    @Test
    void anAdvertisementRecordHoldsWhatTheAdvertiserSent() {
        World.load(WORLD);
        Queues.drainAll();
        assertEquals(WatcherStart.STARTED, ble.startScan("", -127, -128, 0));
        Advertisement ad = awaitAdvertisement();
        ble.stopScan();

        byte[] name = NAME.getBytes(StandardCharsets.UTF_8);
        byte[] custom128 = littleEndianUuid(CUSTOM);
        List<DataSection> expectedSections = List.of(
                new DataSection(0x01, new byte[] {6}),
                new DataSection(0x03, new byte[] {0x0F, 0x18}),
                new DataSection(0x07, custom128),
                new DataSection(0x09, name),
                new DataSection(0xFF, new byte[] {0x34, 0x12, (byte) 0xDE, (byte) 0xAD, (byte) 0xBE, (byte) 0xEF}),
                new DataSection(42, new byte[0]));
        assertEquals(new Advertisement(ADVERTISER, -42, NAME, List.of(World.uuid16(0x180F), CUSTOM), expectedSections),
                ad);
    }

    @Test
    void theTextFormCarriesTheSameAdvertisement() {
        World.load(WORLD);
        Queues.drainAll();
        assertEquals(WatcherStart.STARTED, ble.startScan("", -127, -128, 0));
        AdvertisementText text = null;
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        while (text == null && System.nanoTime() < end) {
            Optional<AdvertisementText> next = ble.pollAdvertisementText();
            if (next.isPresent() && next.get().address() == ADVERTISER) text = next.get();
            if (next.isEmpty()) java.util.concurrent.locks.LockSupport.parkNanos(1_000_000);
        }
        ble.stopScan();
        assertTrue(text != null, "an advertisement as texts");
        assertEquals(-42, text.rssi());
        assertEquals(NAME, text.localName());
        assertEquals(List.of(World.uuid16(0x180F), CUSTOM), text.serviceUuids());
        String sections = new String(text.dataSectionsText(), StandardCharsets.ISO_8859_1);
        assertTrue(sections.startsWith("Type: 1, Data: \u0006\nType: 3, Data: \u000f\u0018\n"), sections);
    }

    private Advertisement awaitAdvertisement() {
        NativeBuffer buffer = new NativeBuffer(NativeBuffer.ADVERTISEMENT_BATCH_SIZE);
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        while (System.nanoTime() < end) {
            for (Advertisement ad : ble.pollAdvertisements(buffer)) {
                if (ad.address() == ADVERTISER) return ad;
            }
            java.util.concurrent.locks.LockSupport.parkNanos(1_000_000);
        }
        throw new AssertionError("no advertisement from the scripted advertiser");
    }

    /** A 128-bit UUID as it travels in advertising data: its 16 bytes in reverse text order. */
    private static byte[] littleEndianUuid(String uuid) {
        byte[] bigEndian = java.util.HexFormat.of().parseHex(uuid.replace("-", ""));
        byte[] out = new byte[16];
        for (int i = 0; i < 16; i++) out[i] = bigEndian[15 - i];
        return out;
    }
}
