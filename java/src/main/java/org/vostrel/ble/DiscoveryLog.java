package org.vostrel.ble;

import java.util.ArrayList;
import java.util.List;
import java.util.UUID;

/**
 * What service discovery found, read from the lines the library writes as it finds each service
 * ("Found Service {uuid} for device {address}") and each of its characteristics ("Found
 * Characteristic {uuid} in servic {service} for device {address}"); the Java layer's native log
 * filter hands these over whatever the user's threshold. The library discovers, and writes these
 * lines, on the thread that called {@code connectToDevice} or {@code discoverServices}, so a
 * recording takes the lines of its own thread for its own address only: two devices discovered
 * at the same time never mix.
 */
final class DiscoveryLog {
    private static final String SERVICE = "Found Service ";
    private static final String CHARACTERISTIC = "Found Characteristic ";

    /** A discovered service and its characteristics, in the order the library found them. */
    record Service(UUID uuid, List<UUID> characteristics) {
        Service {
            characteristics = List.copyOf(characteristics);
        }
    }

    private final ThreadLocal<Recording> current = new ThreadLocal<>();

    /** Records what this thread's next discovery of {@code address} finds, until closed. */
    Recording record(long address) {
        Recording recording = new Recording(address);
        current.set(recording);
        return recording;
    }

    /* A log entry: on the discovering thread, inside the library's call. */
    void line(byte level, String tag, String message) {
        Recording recording = current.get();
        if (recording == null || message == null) return;
        String[] words = message.split(" ");
        try {
            if (message.startsWith(SERVICE) && words.length == 6) {
                // Found Service {uuid} for device {address}
                if (recording.isFor(words[5])) recording.service(UUID.fromString(words[2]));
            } else if (message.startsWith(CHARACTERISTIC) && words.length == 9) {
                // Found Characteristic {uuid} in servic {service} for device {address}
                if (recording.isFor(words[8])) {
                    recording.characteristic(UUID.fromString(words[5]), UUID.fromString(words[2]));
                }
            }
        } catch (IllegalArgumentException notThisSystemsLine) {
            // Nothing is recorded from a line of another shape.
        }
    }

    /** One discovery's findings, on the thread that runs it. */
    final class Recording implements AutoCloseable {
        private final long address;
        private final List<Service> complete = new ArrayList<>();
        private UUID pending;
        private final List<UUID> pendingCharacteristics = new ArrayList<>();

        private Recording(long address) {
            this.address = address;
        }

        private boolean isFor(String hexAddress) {
            return Long.parseUnsignedLong(hexAddress, 16) == address;
        }

        /* The library appends a service once its characteristics are all found: the next one's line says so. */
        private void service(UUID uuid) {
            commitPending();
            pending = uuid;
        }

        private void characteristic(UUID service, UUID uuid) {
            if (service.equals(pending)) pendingCharacteristics.add(uuid);
        }

        private void commitPending() {
            if (pending != null) complete.add(new Service(pending, pendingCharacteristics));
            pending = null;
            pendingCharacteristics.clear();
        }

        /**
         * The services the library kept, in order: all it found when the discovery ran to its
         * end; after a failure, those before the one it was in when it failed (a failure while
         * the library went from one service to the next leaves that last one kept by the library
         * but not here).
         */
        List<Service> found(boolean ranToItsEnd) {
            if (ranToItsEnd) commitPending();
            return List.copyOf(complete);
        }

        @Override
        public void close() {
            if (current.get() == this) current.remove();
        }
    }
}
