package org.vostrel.ble.wire;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.UUID;

/**
 * One captured advertisement, read from its packed record: address (u64), signal strength (i32
 * dBm), local name (u32 length counting the zero byte, UTF-8 text), service UUIDs (u32 count, 37
 * bytes each) and data sections (u32 count; each u32 type, u32 length, bytes).
 */
public record Advertisement(long address, int rssi, String localName, List<String> serviceUuids,
        List<DataSection> dataSections) {

    public Advertisement {
        serviceUuids = List.copyOf(serviceUuids);
        dataSections = List.copyOf(dataSections);
    }

    /** Reads one record from the buffer's position on and leaves the position after it. */
    public static Advertisement read(ByteBuffer in) {
        long address = Fields.u64(in, "advertisement address");
        int rssi = Fields.i32(in, "advertisement rssi");
        String name = Fields.lengthPrefixedText(in, "advertisement local name");
        int uuidCount = Fields.length32(in, "advertisement service UUID count");
        Fields.need(in, (long) uuidCount * Fields.UUID_TEXT_FIELD, "advertisement service UUIDs");
        List<String> uuids = new ArrayList<>(uuidCount);
        for (int i = 0; i < uuidCount; i++) uuids.add(Fields.uuidText(in, "advertisement service UUID"));
        int sectionCount = Fields.length32(in, "advertisement data section count");
        Fields.need(in, (long) sectionCount * 8, "advertisement data sections");
        List<DataSection> sections = new ArrayList<>(sectionCount);
        for (int i = 0; i < sectionCount; i++) {
            int type = Fields.length32(in, "data section type");
            int length = Fields.length32(in, "data section length");
            sections.add(new DataSection(type, Fields.bytes(in, length, "data section data")));
        }
        return new Advertisement(address, rssi, name, uuids, sections);
    }

    /** Reads a record that fills the whole buffer. */
    public static Advertisement parse(ByteBuffer record) {
        return Fields.whole(record, Advertisement::read, "advertisement record");
    }

    /** Walks a batch of {@code recordCount} records back to back in the first {@code bytesWritten} bytes. */
    public static List<Advertisement> parseBatch(ByteBuffer buffer, long bytesWritten, int recordCount) {
        return Fields.walk(buffer, bytesWritten, recordCount, Advertisement::read, "advertisement batch");
    }

    /** The service UUIDs as UUIDs. */
    public List<UUID> services() {
        return serviceUuids.stream().map(UUID::fromString).toList();
    }

    /**
     * Manufacturer data by company identifier (data type 0xFF: a little-endian 16-bit company
     * identifier, then the data); the first section of a company wins.
     */
    public Map<Integer, byte[]> manufacturerData() {
        Map<Integer, byte[]> out = new LinkedHashMap<>();
        for (DataSection s : dataSections) {
            byte[] d = s.data();
            if (s.dataType() != 0xFF || d.length < 2) continue;
            out.putIfAbsent((d[0] & 0xFF) | (d[1] & 0xFF) << 8, Arrays.copyOfRange(d, 2, d.length));
        }
        return out;
    }

    /**
     * Service data by service UUID (data types 0x16, 0x20 and 0x21: a little-endian 16-, 32- or
     * 128-bit UUID, then the data); the first section of a service wins.
     */
    public Map<UUID, byte[]> serviceData() {
        Map<UUID, byte[]> out = new LinkedHashMap<>();
        for (DataSection s : dataSections) {
            int width = switch (s.dataType()) {
                case 0x16 -> 2;
                case 0x20 -> 4;
                case 0x21 -> 16;
                default -> 0;
            };
            byte[] d = s.data();
            if (width == 0 || d.length < width) continue;
            out.putIfAbsent(uuidLittleEndian(d, width), Arrays.copyOfRange(d, width, d.length));
        }
        return out;
    }

    private static UUID uuidLittleEndian(byte[] d, int width) {
        if (width < 16) {
            long value = 0;
            for (int i = width - 1; i >= 0; i--) value = value << 8 | (d[i] & 0xFF);
            return new UUID(0x0000_0000_0000_1000L | value << 32, 0x8000_0080_5F9B_34FBL);
        }
        long high = 0;
        long low = 0;
        for (int i = 15; i >= 8; i--) high = high << 8 | (d[i] & 0xFF);
        for (int i = 7; i >= 0; i--) low = low << 8 | (d[i] & 0xFF);
        return new UUID(high, low);
    }

    /** The first data section of the given type, if any. */
    public Optional<DataSection> section(int dataType) {
        return dataSections.stream().filter(s -> s.dataType() == dataType).findFirst();
    }

    @Override
    public String toString() {
        return String.format("Advertisement[%016X, %d dBm, '%s', uuids=%s, sections=%s]", address, rssi, localName,
                serviceUuids, dataSections);
    }
}
