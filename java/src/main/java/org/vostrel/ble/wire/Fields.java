package org.vostrel.ble.wire;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/** Reading the packed little-endian fields of the library's byte layouts, with bounds checked. */
public final class Fields {
    public static final int UUID_TEXT_FIELD = 37;

    private Fields() {}

    public static ByteBuffer littleEndian(ByteBuffer bytes) {
        return bytes.slice().order(ByteOrder.LITTLE_ENDIAN);
    }

    public static void need(ByteBuffer in, long count, String what) {
        if (count < 0 || count > in.remaining()) {
            throw new LayoutException(what + ": needs " + count + " bytes, " + in.remaining() + " left");
        }
    }

    public static long u64(ByteBuffer in, String what) {
        need(in, 8, what);
        return in.getLong();
    }

    public static int i32(ByteBuffer in, String what) {
        need(in, 4, what);
        return in.getInt();
    }

    /** An unsigned 32-bit length; lengths that do not fit a Java array are layout errors. */
    public static int length32(ByteBuffer in, String what) {
        long value = Integer.toUnsignedLong(i32(in, what));
        if (value > Integer.MAX_VALUE) throw new LayoutException(what + ": length " + value + " is out of range");
        return (int) value;
    }

    public static int u16(ByteBuffer in, String what) {
        need(in, 2, what);
        return Short.toUnsignedInt(in.getShort());
    }

    public static byte[] bytes(ByteBuffer in, int count, String what) {
        need(in, count, what);
        byte[] out = new byte[count];
        in.get(out);
        return out;
    }

    /** A text of {@code length} bytes that counts its terminating zero byte. */
    public static String zeroTerminated(ByteBuffer in, int length, String what) {
        byte[] raw = bytes(in, length, what);
        if (length == 0 || raw[length - 1] != 0) throw new LayoutException(what + ": text is not zero-terminated");
        return new String(raw, 0, length - 1, StandardCharsets.UTF_8);
    }

    /** A text preceded by its unsigned 32-bit length, the length counting the zero byte. */
    public static String lengthPrefixedText(ByteBuffer in, String what) {
        return zeroTerminated(in, length32(in, what + " length"), what);
    }

    /** A fixed 37-byte UUID text field: 36 characters and a zero byte. */
    public static String uuidText(ByteBuffer in, String what) {
        need(in, UUID_TEXT_FIELD, what);
        int at = in.position();
        String text = RECENT_UUIDS.get().read(in, at, what);
        in.position(at + UUID_TEXT_FIELD);
        return text;
    }

    private static final ThreadLocal<UuidTexts> RECENT_UUIDS = ThreadLocal.withInitial(UuidTexts::new);

    public static void expectEnd(ByteBuffer in, String what) {
        if (in.hasRemaining()) throw new LayoutException(what + ": " + in.remaining() + " bytes left over");
    }

    /** Reads one element that must fill the whole buffer. */
    public static <T> T whole(ByteBuffer bytes, Function<ByteBuffer, T> read, String what) {
        ByteBuffer in = littleEndian(bytes);
        T element = read.apply(in);
        expectEnd(in, what);
        return element;
    }

    /**
     * Walks {@code count} elements back to back in the first {@code bytesWritten} bytes, each
     * found where the one before ended; they must end exactly at {@code bytesWritten}.
     */
    public static <T> List<T> walk(ByteBuffer buffer, long bytesWritten, int count, Function<ByteBuffer, T> read,
            String what) {
        ByteBuffer all = littleEndian(buffer);
        need(all, bytesWritten, what);
        ByteBuffer in = all.limit((int) bytesWritten);
        List<T> out = new ArrayList<>(Math.max(count, 0));
        for (int i = 0; i < count; i++) out.add(read.apply(in));
        expectEnd(in, what);
        return out;
    }
}
