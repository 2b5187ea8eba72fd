package org.vostrel.ble;

import java.util.ArrayList;
import java.util.List;
import org.vostrel.ble.wire.Advertisement;
import org.vostrel.ble.wire.EventMessage;

/** Takes what the library's queues hold, so that a test starts from empty queues. */
final class Queues {
    private static final NativeBuffer BUFFER = new NativeBuffer(NativeBuffer.ADVERTISEMENT_BATCH_SIZE);

    private Queues() {}

    static synchronized List<EventMessage> drainEvents() {
        List<EventMessage> all = new ArrayList<>();
        for (List<EventMessage> batch; !(batch = Ble.get().pollEvents(BUFFER)).isEmpty();) all.addAll(batch);
        return all;
    }

    static synchronized List<EventMessage> drainErrorEvents() {
        List<EventMessage> all = new ArrayList<>();
        for (List<EventMessage> batch; !(batch = Ble.get().pollErrorEvents(BUFFER)).isEmpty();) all.addAll(batch);
        return all;
    }

    static synchronized List<Advertisement> drainAdvertisements() {
        List<Advertisement> all = new ArrayList<>();
        for (List<Advertisement> batch; !(batch = Ble.get().pollAdvertisements(BUFFER)).isEmpty();) all.addAll(batch);
        return all;
    }

    static void drainAll() {
        drainEvents();
        drainErrorEvents();
        drainAdvertisements();
    }
}
