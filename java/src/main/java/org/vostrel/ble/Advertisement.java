package org.vostrel.ble;

import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.UUID;
import org.vostrel.ble.wire.DataSection;

/**
 * One advertisement a scan reported: who sent it, how strong it arrived, its local name, the
 * services it lists, and its data sections, also sorted by what they carry.
 */
public final class Advertisement {
    private final org.vostrel.ble.wire.Advertisement record;
    private final BleAddress address;

    private Advertisement(org.vostrel.ble.wire.Advertisement record) {
        this.record = record;
        this.address = BleAddress.of(record.address());
    }

    /** The advertisement of a record the raw layer read ({@link Ble#pollAdvertisements}). */
    public static Advertisement of(org.vostrel.ble.wire.Advertisement record) {
        return new Advertisement(record);
    }

    public BleAddress address() {
        return address;
    }

    /** The signal strength it arrived with, in dBm. */
    public int rssi() {
        return record.rssi();
    }

    /** The local name; empty when it carried none. */
    public String localName() {
        return record.localName();
    }

    /** The service UUIDs it lists. */
    public List<UUID> services() {
        return record.services();
    }

    public List<DataSection> dataSections() {
        return record.dataSections();
    }

    /** Manufacturer data by company identifier; the first section of a company wins. */
    public Map<Integer, byte[]> manufacturerData() {
        return record.manufacturerData();
    }

    /** Service data by service UUID (16-, 32- and 128-bit forms); the first section of a service wins. */
    public Map<UUID, byte[]> serviceData() {
        return record.serviceData();
    }

    /** The first data section of the given type, if any. */
    public Optional<DataSection> section(int dataType) {
        return record.section(dataType);
    }

    /** The raw layer's record it was read from. */
    public org.vostrel.ble.wire.Advertisement record() {
        return record;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Advertisement a && record.equals(a.record);
    }

    @Override
    public int hashCode() {
        return record.hashCode();
    }

    @Override
    public String toString() {
        return "Advertisement[" + address + ", " + rssi() + " dBm, '" + localName() + "', services=" + services()
                + ", sections=" + dataSections() + "]";
    }
}
