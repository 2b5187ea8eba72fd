package org.vostrel.ble;

/**
 * The library took a message out of its queue that did not fit the buffer given, and discarded
 * it. The message is gone; its type and length tell what was lost.
 */
public final class BufferTooSmallException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final int eventType;
    private final long messageLength;

    public BufferTooSmallException(int eventType, long messageLength, long bufferSize) {
        super("event " + eventType + " of " + messageLength + " bytes did not fit a buffer of " + bufferSize
                + " bytes and was discarded");
        this.eventType = eventType;
        this.messageLength = messageLength;
    }

    public int eventType() {
        return eventType;
    }

    public long messageLength() {
        return messageLength;
    }
}
