package org.vostrel.ble.measure;

import com.sun.jna.Memory;
import com.sun.jna.ptr.IntByReference;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicLong;
import org.vostrel.ble.Ble;
import org.vostrel.ble.BleListener;
import org.vostrel.ble.CacheMode;
import org.vostrel.ble.EventPoller;
import org.vostrel.ble.NativeBuffer;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.NativeBle;
import org.vostrel.ble.bind.SimControl;
import org.vostrel.ble.bind.SizeT;
import org.vostrel.ble.bind.SizeTByReference;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.wire.EventMessage;

/**
 * What events cost a JVM host, in one run: taking queued events one {@code getEvent} call at a
 * time against one {@code getEventsAsByteBuffer} batch (per message, with and without reading
 * the batch in Java), and how many notifications per second reach a Java listener end to end.
 * Prints figures and ratios; it asserts nothing.
 */
public final class EventCost {
    static final long ECHO = 0x0000E831CD449B02L;
    static final String SERVICE = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
    static final String TX = "a3c87502-8ed3-4bdf-8a39-a01bebede295";
    static final int QUEUED = 500;
    static final int ROUNDS = 40;

    private static final NativeBle LIB = Libraries.nativeBle();
    private static final SimControl SIM = Libraries.sim();
    private static final Memory VALUE = new Memory(20);

    public static void main(String[] args) throws Exception {
        Ble ble = Ble.get();
        AtomicLong logLines = new AtomicLong();
        ble.setLogSink((level, tag, message) -> logLines.incrementAndGet());
        require(ble.connect(ECHO, CacheMode.CACHED).succeeded(), "connect");
        require(ble.watch(ECHO, SERVICE, TX).succeeded(), "watch");
        drain();

        double single = median(EventCost::singleCallsPerMessage);
        double batch = median(() -> batchPerMessage(false));
        double batchParsed = median(() -> batchPerMessage(true));
        System.out.printf("events of 20-byte values, %d queued per round, median of %d rounds%n", QUEUED, ROUNDS);
        System.out.printf("  getEvent, one call per message:          %8.0f ns per message%n", single);
        System.out.printf("  getEventsAsByteBuffer, one batch:        %8.0f ns per message (%.1fx cheaper)%n", batch,
                single / batch);
        System.out.printf("  the same batch read into Java events:    %8.0f ns per message (%.1fx cheaper)%n",
                batchParsed, single / batchParsed);

        for (boolean javaSink : new boolean[] {true, false}) {
            ble.setLogSink(javaSink ? (level, tag, message) -> logLines.incrementAndGet() : null);
            if (!javaSink) System.err.close(); // the default sink writes progress lines to standard error
            double perSecond = endToEnd(ble, 2_000);
            System.out.printf("  notifications reaching a Java listener:  %8.0f per second (%s)%n", perSecond,
                    javaSink ? "with a Java log sink counting every line" : "library logging to standard error");
        }
        ble.closeNative();
    }

    interface Measurement {
        double run();
    }

    static double median(Measurement m) {
        m.run(); // warm-up
        double[] values = new double[ROUNDS];
        for (int i = 0; i < ROUNDS; i++) values[i] = m.run();
        Arrays.sort(values);
        return values[ROUNDS / 2];
    }

    static void fill() {
        for (int i = 0; i < QUEUED; i++) {
            VALUE.setInt(0, i);
            require(SIM.vsim_notify(ECHO, SERVICE, TX, VALUE, new SizeT(20)) == 0, "notify");
        }
        require(SIM.vsim_quiesce() == 0, "quiesce");
    }

    static double singleCallsPerMessage() {
        fill();
        Memory buffer = new Memory(1024);
        IntByReference type = new IntByReference();
        SizeTByReference length = new SizeTByReference();
        SizeT size = new SizeT(buffer.size());
        int taken = 0;
        long start = System.nanoTime();
        while (LIB.getEvent(type, size, buffer, length) == 1) taken++;
        long elapsed = System.nanoTime() - start;
        require(taken == QUEUED, "took " + taken + " events one by one");
        return (double) elapsed / taken;
    }

    static double batchPerMessage(boolean parse) {
        fill();
        NativeBuffer buffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
        Memory raw = new Memory(NativeBuffer.EVENT_BATCH_SIZE);
        SizeTByReference written = new SizeTByReference();
        IntByReference count = new IntByReference();
        SizeT size = new SizeT(raw.size());
        long start = System.nanoTime();
        int taken;
        if (parse) {
            taken = 0;
            for (EventMessage m : Ble.get().pollEvents(buffer)) {
                BleEvent.decode(m);
                taken++;
            }
        } else {
            LIB.getEventsAsByteBuffer(size, raw, written, count);
            taken = count.getValue();
        }
        long elapsed = System.nanoTime() - start;
        require(taken == QUEUED, "took " + taken + " events in one batch");
        return (double) elapsed / taken;
    }

    static double endToEnd(Ble ble, long millis) throws InterruptedException {
        AtomicLong received = new AtomicLong();
        BleListener counter = new BleListener() {
            @Override
            public void onEvent(BleEvent event) {
                if (event instanceof BleEvent.CharacteristicChanged) received.incrementAndGet();
            }
        };
        EventPoller poller = new EventPoller(ble, false, 1).addListener(counter).start();
        try {
            long end = System.nanoTime() + millis * 1_000_000;
            long start = System.nanoTime();
            int sequence = 0;
            while (System.nanoTime() < end) {
                VALUE.setInt(0, sequence++);
                SIM.vsim_notify(ECHO, SERVICE, TX, VALUE, new SizeT(20));
            }
            SIM.vsim_quiesce();
            while (received.get() < sequence) Thread.onSpinWait();
            double seconds = (System.nanoTime() - start) / 1e9;
            return received.get() / seconds;
        } finally {
            poller.close();
        }
    }

    static void drain() {
        NativeBuffer buffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
        while (!Ble.get().pollEvents(buffer).isEmpty()) {
            // drop what was queued before the measurement
        }
    }

    static void require(boolean condition, String what) {
        if (!condition) throw new IllegalStateException(what + " failed");
    }
}
