package org.vostrel.ble.results;

import java.util.Locale;

/** A result code of one export, with its meaning. */
public interface ResultCode {
    int code();

    /** True for the export's success values. */
    boolean succeeded();

    /** What the code means, in words ("not connected"). */
    default String meaning() {
        return this instanceof Enum<?> e ? e.name().toLowerCase(Locale.ROOT).replace('_', ' ') : "code " + code();
    }

    /**
     * This result when it is a success; otherwise throws the {@link BleException} of its kind,
     * carrying the code and its meaning.
     */
    @SuppressWarnings("unchecked")
    default <T extends ResultCode> T orThrow() {
        if (!succeeded()) throw BleException.of(this);
        return (T) this;
    }
}
