package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Optional;
import java.util.UUID;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** UUID shorthands and addresses as a user writes them. */
class NamesTest {
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "180D,                                   0000180d-0000-1000-8000-00805f9b34fb",
        "2a37,                                   00002a37-0000-1000-8000-00805f9b34fb",
        "0x2A37,                                 00002a37-0000-1000-8000-00805f9b34fb",
        "0000180F,                               0000180f-0000-1000-8000-00805f9b34fb",
        "FEDCBA98,                               fedcba98-0000-1000-8000-00805f9b34fb",
        "A3C87500-8ED3-4BDF-8A39-A01BEBEDE295,   a3c87500-8ed3-4bdf-8a39-a01bebede295",
    })
    void shorthandsExpandOnTheBaseUuid(String written, String expected) {
        UUID uuid = BleUuids.parse(written);
        assertEquals(expected, BleUuids.text(uuid));
        assertEquals(uuid, BleUuids.parse(expected));
    }

    @ParameterizedTest(name = "0x{0}")
    @ValueSource(longs = {0x180D, 0x2A37, 0xFEDCBA98L})
    void shortFormsGoBothWays(long shortUuid) {
        assertEquals(Optional.of(shortUuid), BleUuids.shortForm(BleUuids.of(shortUuid)));
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a3c87500-8ed3-4bdf-8a39-a01bebede295", "0000180d-0000-1000-8000-00805f9b34fc"})
    void uuidsOffTheBaseHaveNoShortForm(String text) {
        assertEquals(Optional.empty(), BleUuids.shortForm(UUID.fromString(text)));
    }

    @ParameterizedTest(name = "''{0}''")
    @ValueSource(strings = {"18D", "180DX", "GGGG", "", "0000180d-0000-1000-8000"})
    void malformedUuidsAreRefused(String text) {
        assertThrows(IllegalArgumentException.class, () -> BleUuids.parse(text));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "C4:7F:51:0A:3E:21, 0000C47F510A3E21",
        "c4-7f-51-0a-3e-21, 0000C47F510A3E21",
        "00:00:00:00:00:01, 0000000000000001",
        "FF:FF:FF:FF:FF:FF, 0000FFFFFFFFFFFF",
    })
    void addressesParseAndPrint(String text, String hex) {
        BleAddress address = BleAddress.parse(text);
        assertEquals(Long.parseUnsignedLong(hex, 16), address.value());
        assertEquals(text.toUpperCase().replace('-', ':'), address.toString());
    }

    @ParameterizedTest(name = "''{0}''")
    @ValueSource(strings = {"C4:7F:51:0A:3E", "C4:7F:51:0A:3E:21:00", "C4:7F:51:0A:3E:2", "C4:7F:51:0A:3E:ZZ"})
    void malformedAddressesAreRefused(String text) {
        assertThrows(IllegalArgumentException.class, () -> BleAddress.parse(text));
    }
}
