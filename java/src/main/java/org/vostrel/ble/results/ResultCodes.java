package org.vostrel.ble.results;

/** Maps a raw code to the export's enum constant. */
public final class ResultCodes {
    private ResultCodes() {}

    public static <E extends Enum<E> & ResultCode> E of(Class<E> type, String export, int code) {
        for (E constant : type.getEnumConstants()) {
            if (constant.code() == code) return constant;
        }
        throw new UnexpectedResultException(export, code);
    }
}
