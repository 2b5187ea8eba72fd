package org.vostrel.ble;

import org.vostrel.ble.results.ReadResult;

/** What a read gave: the result and, when it is {@link ReadResult#READ}, the value. */
public record ReadOutcome(ReadResult result, byte[] value) {
    public ReadOutcome {
        value = value.clone();
    }

    @Override
    public byte[] value() {
        return value.clone();
    }
}
