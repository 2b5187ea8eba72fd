package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.UUID;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.wire.DataSection;

/** The Java-side scan filters and the accessors they stand on, over records like the default world's. */
class ScanFilterTest {
    private static final Advertisement PULSE = advertisement(1, -58, "Pulse HR-7",
            List.of(World.uuid16(0x180D), World.uuid16(0x180F)),
            List.of(section(0x01, "06"), section(0x03, "0D180F18"), section(0x09, "50756C7365")));
    private static final Advertisement THERMO = advertisement(2, -74, "Thermo T1", List.of(World.uuid16(0x181A)),
            List.of(section(0x16, "1A18E7082C15"), section(0xFF, "FFFF01E7082C155F")));
    private static final Advertisement BEACON = advertisement(3, -81, "", List.of(),
            List.of(section(0xFF, "4C000215"), section(0xFF, "FFFFBEAC")));

    static Stream<Arguments> filters() {
        return Stream.of(
                Arguments.of("any", ScanFilter.any(), List.of(PULSE, THERMO, BEACON)),
                Arguments.of("service 180D", ScanFilter.any().withService("180D"), List.of(PULSE)),
                Arguments.of("service 181A (full UUID)",
                        ScanFilter.any().withService("0000181a-0000-1000-8000-00805f9b34fb"), List.of(THERMO)),
                Arguments.of("name prefix 'Th'", ScanFilter.any().withNamePrefix("Th"), List.of(THERMO)),
                Arguments.of("name prefix '' matches nameless", ScanFilter.any().withNamePrefix(""),
                        List.of(PULSE, THERMO, BEACON)),
                Arguments.of("manufacturer 0xFFFF", ScanFilter.any().withManufacturer(0xFFFF), List.of(THERMO, BEACON)),
                Arguments.of("manufacturer 0x004C (second section counts too)",
                        ScanFilter.any().withManufacturer(0x004C), List.of(BEACON)),
                Arguments.of("RSSI at least -74 (inclusive)", ScanFilter.any().withMinRssi(-74), List.of(PULSE, THERMO)),
                Arguments.of("manufacturer 0xFFFF and RSSI at least -80",
                        ScanFilter.any().withManufacturer(0xFFFF).withMinRssi(-80), List.of(THERMO)),
                Arguments.of("service 180D and name 'Thermo'",
                        ScanFilter.any().withService("180D").withNamePrefix("Thermo"), List.of()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("filters")
    void aFilterPassesExactlyTheMatchingAdvertisements(String what, ScanFilter filter, List<Advertisement> expected) {
        assertEquals(expected, Stream.of(PULSE, THERMO, BEACON).filter(filter).toList());
    }

    @Test
    void manufacturerAndServiceDataAreSplitFromTheirIdentifiers() {
        Map<Integer, byte[]> manufacturer = BEACON.manufacturerData();
        assertEquals(List.of(0x004C, 0xFFFF), List.copyOf(manufacturer.keySet()));
        assertArrayEquals(bytes("0215"), manufacturer.get(0x004C));
        assertArrayEquals(bytes("BEAC"), manufacturer.get(0xFFFF));

        Map<UUID, byte[]> service = THERMO.serviceData();
        assertEquals(List.of(BleUuids.of(0x181A)), List.copyOf(service.keySet()));
        assertArrayEquals(bytes("E7082C15"), service.get(BleUuids.of(0x181A)));

        UUID custom = UUID.fromString("a3c87500-8ed3-4bdf-8a39-a01bebede295");
        Advertisement wide = advertisement(4, -50, "", List.of(),
                List.of(section(0x21, "95E2EDEB1BA0398ADF4BD38E0075C8A3" + "0102"), section(0x20, "78563412AA")));
        assertEquals(List.of(custom, BleUuids.of(0x12345678L)), List.copyOf(wide.serviceData().keySet()));
        assertArrayEquals(bytes("0102"), wide.serviceData().get(custom));
        assertArrayEquals(bytes("AA"), wide.serviceData().get(BleUuids.of(0x12345678L)));
    }

    private static Advertisement advertisement(long address, int rssi, String name, List<String> uuids,
            List<DataSection> sections) {
        return Advertisement.of(new org.vostrel.ble.wire.Advertisement(address, rssi, name, uuids, sections));
    }

    private static DataSection section(int type, String hex) {
        return new DataSection(type, bytes(hex));
    }

    private static byte[] bytes(String hex) {
        return HexFormat.of().parseHex(hex);
    }
}
