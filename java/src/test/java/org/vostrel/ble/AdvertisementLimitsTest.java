package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.locks.LockSupport;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.bind.NativeBle;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.wire.Advertisement;

/**
 * Advertisements as large as the header says the platform can report, through both typed forms:
 * the texts of {@code getAdvertisement} (whose buffers have no size parameter, so a buffer that
 * is too small is overwritten) and the batch records.
 */
class AdvertisementLimitsTest {
    private static final long ADVERTISER = 0x0000A1B2C3D4E5F6L;
    private final Ble ble = Ble.get();

    @AfterEach
    void back() {
        World.restoreDefault();
    }

    /** One advertiser with the given extra JSON members, the name, the UUIDs and the sections it sends. */
    record Case(String what, String name, List<Integer> uuids16, int emptySections) {
        @Override
        public String toString() {
            return what;
        }

        String world() {
            String uuids = uuids16.stream().map(u -> String.format("\"%04X\"", u)).collect(Collectors.joining(","));
            String sections = String.join(",", Collections.nCopies(emptySections, "{\"type\":254,\"data\":\"\"}"));
            return """
                    { "radios": [ { "kind": "Bluetooth", "state": "On", "accessStatus": "Allowed" } ],
                      "advertisers": [ { "address": %d, "extended": true, "name": "%s", "intervalMs": 20, "rssi": -40,
                                         "serviceUuids": [%s], "sections": [%s] } ] }
                    """.formatted(ADVERTISER, name, uuids, sections);
        }

        List<String> uuidTexts() {
            return uuids16.stream().map(World::uuid16).toList();
        }
    }

    static Stream<Arguments> limits() {
        List<Integer> many = IntStream.range(0, 818).map(i -> 0x1000 + i).boxed().toList();
        return Stream.of(
                Arguments.of(new Case("120 16-bit UUIDs: one full structure of 240 bytes", "",
                        IntStream.range(0, 120).map(i -> 0x2A00 + i).boxed().toList(), 0)),
                Arguments.of(new Case("818 16-bit UUIDs: the most an extended advertisement holds", "", many, 0)),
                Arguments.of(new Case("825 empty sections of a three-digit type", "", List.of(), 825)),
                Arguments.of(new Case("a 254-byte name of three-byte characters", "\u20ac".repeat(84) + "ab",
                        List.of(), 0)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("limits")
    void theTextsHoldTheWholeAdvertisement(Case c) {
        World.load(c.world());
        Queues.drainAll();
        assertEquals(WatcherStart.STARTED, ble.startScan("", -127, -128, 0));
        AdvertisementText text = awaitText();
        ble.stopScan();

        assertEquals(c.name(), text.localName());
        assertEquals(c.uuidTexts(), text.serviceUuids());
        assertTrue(String.join(";", text.serviceUuids()).length() < NativeBle.MAX_SERVICE_UUIDS_TEXT);
        if (c.emptySections() > 0) {
            String expected = "Type: 254, Data: \n".repeat(c.emptySections());
            assertEquals(expected, new String(text.dataSectionsText(), StandardCharsets.ISO_8859_1));
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("limits")
    void aBatchHoldsTheWholeRecord(Case c) {
        World.load(c.world());
        Queues.drainAll();
        assertEquals(WatcherStart.STARTED, ble.startScan("", -127, -128, 0));
        Advertisement ad = awaitRecord();
        ble.stopScan();

        assertEquals(c.name(), ad.localName());
        assertEquals(c.uuidTexts(), ad.serviceUuids());
        long empty = ad.dataSections().stream().filter(s -> s.dataType() == 254 && s.data().length == 0).count();
        assertEquals(c.emptySections(), empty);
    }

    private AdvertisementText awaitText() {
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        while (System.nanoTime() < end) {
            Optional<AdvertisementText> next = ble.pollAdvertisementText();
            if (next.isPresent() && next.get().address() == ADVERTISER) return next.get();
            if (next.isEmpty()) LockSupport.parkNanos(1_000_000);
        }
        throw new AssertionError("no advertisement from the scripted advertiser");
    }

    private Advertisement awaitRecord() {
        NativeBuffer buffer = new NativeBuffer(NativeBuffer.ADVERTISEMENT_BATCH_SIZE);
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        List<Advertisement> seen = new ArrayList<>();
        while (System.nanoTime() < end) {
            for (Advertisement ad : ble.pollAdvertisements(buffer)) {
                if (ad.address() == ADVERTISER) return ad;
                seen.add(ad);
            }
            LockSupport.parkNanos(1_000_000);
        }
        throw new AssertionError("no advertisement from the scripted advertiser; saw " + seen.size());
    }
}
