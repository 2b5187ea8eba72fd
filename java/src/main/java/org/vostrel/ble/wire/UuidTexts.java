package org.vostrel.ble.wire;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;

/**
 * The texts of the fixed 37-byte UUID fields (36 characters and a zero byte) one reader met last.
 * A stream of events names the same few characteristics: a field is matched by its bytes, read
 * eight at a time, and its text is decoded only the first time. Not for two threads at once.
 */
public final class UuidTexts {
    /** A UUID text field's bytes (0-31 in four, 32-35 in one) and its text. */
    private record Known(long a, long b, long c, long d, int e, String text) {}

    private final Known[] recent = new Known[4];

    /** The field at {@code at} (absolute; the caller made sure that its 37 bytes are there). */
    public String read(ByteBuffer in, int at, String what) {
        if (in.get(at + Fields.UUID_TEXT_FIELD - 1) != 0) {
            throw new LayoutException(what + ": text is not zero-terminated");
        }
        long a = in.getLong(at);
        long b = in.getLong(at + 8);
        long c = in.getLong(at + 16);
        long d = in.getLong(at + 24);
        int e = in.getInt(at + 32);
        for (Known known : recent) {
            if (known != null && known.a == a && known.b == b && known.c == c && known.d == d && known.e == e) {
                return known.text;
            }
        }
        byte[] raw = new byte[Fields.UUID_TEXT_FIELD - 1];
        in.get(at, raw);
        String text = new String(raw, StandardCharsets.UTF_8);
        System.arraycopy(recent, 0, recent, 1, recent.length - 1);
        recent[0] = new Known(a, b, c, d, e, text);
        return text;
    }
}
