package org.vostrel.ble;

import java.util.Locale;
import java.util.Optional;
import java.util.UUID;

/**
 * UUIDs of services and characteristics as {@link UUID}s. The 16- and 32-bit shorthands of the
 * Bluetooth specifications ({@code "180D"}, {@code 0x2A37}, {@code "0000180D"}) stand for
 * {@code 0000xxxx-0000-1000-8000-00805f9b34fb} on the Bluetooth base UUID.
 */
public final class BleUuids {
    /** The Bluetooth base UUID, 00000000-0000-1000-8000-00805f9b34fb. */
    public static final UUID BASE = new UUID(0x0000_0000_0000_1000L, 0x8000_0080_5F9B_34FBL);

    private BleUuids() {}

    /** The 16- or 32-bit shorthand on the base UUID. */
    public static UUID of(long shortUuid) {
        if (shortUuid < 0 || shortUuid > 0xFFFF_FFFFL) {
            throw new IllegalArgumentException("not a 16- or 32-bit UUID: " + shortUuid);
        }
        return new UUID(BASE.getMostSignificantBits() | shortUuid << 32, BASE.getLeastSignificantBits());
    }

    /** A shorthand of 4 or 8 hexadecimal digits, or a full 36-character UUID text. */
    public static UUID parse(String text) {
        String t = text.strip();
        if (t.startsWith("0x") || t.startsWith("0X")) t = t.substring(2);
        if (t.length() == 4 || t.length() == 8) {
            try {
                return of(Long.parseLong(t, 16));
            } catch (NumberFormatException e) {
                throw new IllegalArgumentException("not a UUID shorthand: '" + text + "'", e);
            }
        }
        if (t.length() != 36) throw new IllegalArgumentException("not a UUID: '" + text + "'");
        return UUID.fromString(t);
    }

    /** The text the library reads and writes: 36 lower-case characters. */
    public static String text(UUID uuid) {
        return uuid.toString().toLowerCase(Locale.ROOT);
    }

    /** The shorthand of a UUID on the base UUID, if it has one. */
    public static Optional<Long> shortForm(UUID uuid) {
        if (uuid.getLeastSignificantBits() != BASE.getLeastSignificantBits()
                || (uuid.getMostSignificantBits() & 0xFFFF_FFFFL) != BASE.getMostSignificantBits()) {
            return Optional.empty();
        }
        return Optional.of(uuid.getMostSignificantBits() >>> 32);
    }
}
