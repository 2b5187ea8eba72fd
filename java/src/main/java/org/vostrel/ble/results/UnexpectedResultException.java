package org.vostrel.ble.results;

/** An export returned a code outside those it documents: the library broke its contract. */
public final class UnexpectedResultException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public UnexpectedResultException(String export, int code) {
        super(export + " returned the undocumented code " + code);
    }
}
