package org.vostrel.ble;

import java.util.Locale;

/**
 * A 48-bit Bluetooth device address, printed and parsed as six colon-separated hexadecimal bytes,
 * most significant first ({@code C4:7F:51:0A:3E:21}). The library carries it in the low 48 bits
 * of a 64-bit value.
 */
public record BleAddress(long value) implements Comparable<BleAddress> {
    public BleAddress {
        if ((value & ~0xFFFF_FFFF_FFFFL) != 0) {
            throw new IllegalArgumentException(String.format("not a 48-bit address: %016X", value));
        }
    }

    public static BleAddress of(long value) {
        return new BleAddress(value);
    }

    /** Parses {@code C4:7F:51:0A:3E:21} (either case; '-' works as the separator too). */
    public static BleAddress parse(String text) {
        String[] bytes = text.strip().split("[:-]");
        if (bytes.length != 6) throw new IllegalArgumentException("not an address of six bytes: '" + text + "'");
        long value = 0;
        for (String b : bytes) {
            if (b.length() != 2) throw new IllegalArgumentException("not an address byte: '" + b + "' in '" + text + "'");
            value = value << 8 | Integer.parseInt(b, 16);
        }
        return new BleAddress(value);
    }

    @Override
    public String toString() {
        StringBuilder out = new StringBuilder(17);
        for (int shift = 40; shift >= 0; shift -= 8) {
            if (shift != 40) out.append(':');
            out.append(String.format(Locale.ROOT, "%02X", (value >>> shift) & 0xFF));
        }
        return out.toString();
    }

    @Override
    public int compareTo(BleAddress other) {
        return Long.compare(value, other.value);
    }
}
