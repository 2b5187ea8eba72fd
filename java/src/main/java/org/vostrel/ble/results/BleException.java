package org.vostrel.ble.results;

/**
 * An export answered with a failure code. The subclasses sort the codes by what a caller can do
 * about them; every one carries the result, its code and its meaning.
 */
public class BleException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final transient ResultCode result;

    public BleException(ResultCode result) {
        super(result.getClass().getSimpleName() + "." + result + " (" + result.code() + "): " + result.meaning());
        this.result = result;
    }

    public ResultCode result() {
        return result;
    }

    public int code() {
        return result.code();
    }

    public String meaning() {
        return result.meaning();
    }

    /** The device is not connected (or was lost). */
    public static final class NotConnected extends BleException {
        private static final long serialVersionUID = 1L;

        public NotConnected(ResultCode result) {
            super(result);
        }
    }

    /** No such device, service or characteristic; or services were not discovered yet. */
    public static final class NotFound extends BleException {
        private static final long serialVersionUID = 1L;

        public NotFound(ResultCode result) {
            super(result);
        }
    }

    /** The characteristic's properties are not exactly the ones the operation needs. */
    public static final class PropertiesMismatch extends BleException {
        private static final long serialVersionUID = 1L;

        public PropertiesMismatch(ResultCode result) {
            super(result);
        }
    }

    /** The device answered with a status other than success (unreachable, protocol error, denied...). */
    public static final class DeviceStatus extends BleException {
        private static final long serialVersionUID = 1L;

        public DeviceStatus(ResultCode result) {
            super(result);
        }
    }

    /** The Bluetooth radio is missing, off, disabled, or access to it was denied. */
    public static final class RadioUnavailable extends BleException {
        private static final long serialVersionUID = 1L;

        public RadioUnavailable(ResultCode result) {
            super(result);
        }
    }

    /** A failure inside the library, caught there and reported as an error event (code -100). */
    public static final class LibraryFailure extends BleException {
        private static final long serialVersionUID = 1L;

        public LibraryFailure(ResultCode result) {
            super(result);
        }
    }

    /** The exception of a failure code's kind. */
    public static BleException of(ResultCode result) {
        if (result.code() == -100) return new LibraryFailure(result);
        String name = result instanceof Enum<?> e ? e.name() : "";
        if (name.equals("NOT_CONNECTED") || name.equals("NO_SESSION")) return new NotConnected(result);
        if (name.startsWith("NO_") && !name.equals("NO_RADIO") || name.equals("ABSENT") || name.equals("NOT_DISCOVERED")
                || name.equals("NO_DEVICE_ID")) {
            return new NotFound(result);
        }
        if (name.equals("PROPERTIES_DIFFER") || name.startsWith("NOT_") && name.endsWith("ABLE")) {
            return new PropertiesMismatch(result);
        }
        if (name.startsWith("RADIO_") || name.equals("NO_RADIO") || name.startsWith("DENIED") || name.equals("OFF")
                || name.equals("DISABLED") || name.equals("UNKNOWN") || name.equals("UNSPECIFIED")) {
            return new RadioUnavailable(result);
        }
        if (name.equals("UNREACHABLE") || name.equals("PROTOCOL_ERROR") || name.equals("ACCESS_DENIED")
                || name.equals("OTHER_STATUS") || name.equals("FAILED") || name.equals("PDU_TOO_SMALL")) {
            return new DeviceStatus(result);
        }
        return new BleException(result);
    }
}
