package org.vostrel.ble.results;

/** A result code of one export, with its meaning. */
public interface ResultCode {
    int code();

    /** True for the export's success values. */
    boolean succeeded();
}
