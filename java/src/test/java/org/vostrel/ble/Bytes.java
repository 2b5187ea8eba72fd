package org.vostrel.ble;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;

/** Builds little-endian byte layouts for fixtures, field by field. */
final class Bytes {
    private final ByteArrayOutputStream out = new ByteArrayOutputStream();

    Bytes u8(int v) {
        out.write(v);
        return this;
    }

    Bytes u16(int v) {
        return u8(v & 0xFF).u8((v >>> 8) & 0xFF);
    }

    Bytes i32(int v) {
        return u16(v & 0xFFFF).u16(v >>> 16);
    }

    Bytes u64(long v) {
        return i32((int) v).i32((int) (v >>> 32));
    }

    Bytes raw(byte... bytes) {
        out.writeBytes(bytes);
        return this;
    }

    /** Text bytes and a zero byte, without a length. */
    Bytes zeroText(String text) {
        return raw(text.getBytes(StandardCharsets.UTF_8)).u8(0);
    }

    /** u32 length counting the zero byte, then the text and the zero byte. */
    Bytes text(String text) {
        return i32(text.getBytes(StandardCharsets.UTF_8).length + 1).zeroText(text);
    }

    Bytes message(int type, Bytes payload) {
        byte[] p = payload.bytes();
        return i32(type).i32(p.length).raw(p);
    }

    byte[] bytes() {
        return out.toByteArray();
    }

    ByteBuffer buffer() {
        return ByteBuffer.wrap(bytes());
    }

    static byte[] of(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }
}
