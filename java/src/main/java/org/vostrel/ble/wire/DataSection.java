package org.vostrel.ble.wire;

import java.util.Arrays;
import java.util.HexFormat;

/** One advertising data section: its data type byte (0..255) and its raw bytes. */
public record DataSection(int dataType, byte[] data) {
    public DataSection {
        data = data.clone();
    }

    @Override
    public byte[] data() {
        return data.clone();
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof DataSection that && dataType == that.dataType && Arrays.equals(data, that.data);
    }

    @Override
    public int hashCode() {
        return 31 * dataType + Arrays.hashCode(data);
    }

    @Override
    public String toString() {
        return "DataSection[type=0x" + Integer.toHexString(dataType) + ", data=" + HexFormat.of().formatHex(data) + "]";
    }
}
