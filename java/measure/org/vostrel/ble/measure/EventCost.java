package org.vostrel.ble.measure;

import com.sun.jna.Library;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.IntByReference;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicLong;
import org.vostrel.ble.Ble;
import org.vostrel.ble.BleAdapter;
import org.vostrel.ble.BleListener;
import org.vostrel.ble.CacheMode;
import org.vostrel.ble.EventPoller;
import org.vostrel.ble.LogSink;
import org.vostrel.ble.NativeBuffer;
import org.vostrel.ble.bind.HotCalls;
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

    /** Enough of the C library to send this process's standard error to /dev/null. */
    interface Posix extends Library {
        int open(String path, int flags);

        int dup2(int from, int to);
    }

    public static void main(String[] args) throws Exception {
        Ble ble = Ble.get();
        AtomicLong logLines = new AtomicLong();
        LogSink counting = (level, tag, message) -> logLines.incrementAndGet();
        ble.setLogSink(counting);
        require(ble.connect(ECHO, CacheMode.CACHED).succeeded(), "connect");
        require(ble.watch(ECHO, SERVICE, TX).succeeded(), "watch");
        drain();

        double[][] figures = new double[2][];
        for (int sink = 0; sink < 2; sink++) {
            if (sink == 1) {
                // The library's own sink writes its progress lines (a batch dump among them) to
                // standard error; they go to /dev/null so that the terminal is not the bottleneck.
                Posix posix = Native.load("c", Posix.class);
                require(posix.dup2(posix.open("/dev/null", 1), 2) == 2, "redirecting standard error");
                ble.setLogSink(null);
            }
            TakeOne mapped = throughInterface();
            TakeOne direct = throughDirectMapping();
            figures[sink] = new double[] {median(() -> emptyCalls(mapped)), median(() -> singleCallsPerMessage(mapped)),
                median(() -> batchPerMessage(false)), median(() -> batchPerMessage(true)),
                median(() -> singleCallsPerMessage(direct)), median(EventCost::directBatchPerMessage),
                median(() -> emptyCalls(direct)),
                endToEnd(ble, 2_000)};
        }
        System.out.printf("Per message: %d queued notifications of 20 bytes, median of %d rounds.%n", QUEUED, ROUNDS);
        System.out.printf("%-46s %18s %18s%n", "", "Java log sink", "library's sink");
        row("getEvent on an empty queue (the crossing)", figures, 0, "ns");
        row("getEvent, one call per message", figures, 1, "ns");
        row("getEventsAsByteBuffer, one batch", figures, 2, "ns");
        row("  the batch read into Java events", figures, 3, "ns");
        System.out.printf("%-46s %18.2f %18.2f%n", "one batch / one call per message", figures[0][2] / figures[0][1],
                figures[1][2] / figures[1][1]);
        row("direct mapping: getEvent, one call each", figures, 4, "ns");
        row("direct mapping: one getEventsAsByteBuffer batch", figures, 5, "ns");
        row("direct mapping: getEvent on an empty queue", figures, 6, "ns");
        row("notifications per second to a Java listener", figures, 7, "/s");
        System.out.printf("%-46s %18.2f %18.2f%n", "batch into Java events / native batch (goal 1.5)",
                figures[0][3] / figures[0][5], figures[1][3] / figures[1][5]);
        System.out.printf("(the Java sink received %d lines)%n", logLines.get());
        System.out.printf("Idle: an adapter's poller (longest rest %d ms) used %.2f %% of a core; an event poller"
                + " resting at most 1 ms %.2f %%.%n", BleAdapter.DEFAULT_LONGEST_REST.toMillis(), idleAdapter(),
                idlePoller(1));
        ble.closeNative();
    }

    static void row(String name, double[][] figures, int index, String unit) {
        System.out.printf("%-46s %15.0f %-2s %15.0f %-2s%n", name, figures[0][index], unit, figures[1][index], unit);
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

    /** Takes one event into memory of its own; true when one was delivered. */
    interface TakeOne {
        boolean take();
    }

    static TakeOne throughInterface() {
        Memory buffer = new Memory(1024);
        IntByReference type = new IntByReference();
        SizeTByReference length = new SizeTByReference();
        SizeT size = new SizeT(buffer.size());
        return () -> LIB.getEvent(type, size, buffer, length) == 1;
    }

    static TakeOne throughDirectMapping() {
        Memory buffer = new Memory(1024);
        Memory type = new Memory(8);
        Memory length = new Memory(8);
        long bufferAt = Pointer.nativeValue(buffer);
        long typeAt = Pointer.nativeValue(type);
        long lengthAt = Pointer.nativeValue(length);
        return () -> HotCalls.getEvent(typeAt, buffer.size(), bufferAt, lengthAt) == 1;
    }

    static double singleCallsPerMessage(TakeOne getEvent) {
        fill();
        int taken = 0;
        long start = System.nanoTime();
        while (getEvent.take()) taken++;
        long elapsed = System.nanoTime() - start;
        require(taken == QUEUED, "took " + taken + " events one by one");
        return (double) elapsed / taken;
    }

    static double emptyCalls(TakeOne getEvent) {
        drain();
        long start = System.nanoTime();
        for (int i = 0; i < QUEUED; i++) getEvent.take();
        return (double) (System.nanoTime() - start) / QUEUED;
    }

    static double directBatchPerMessage() {
        fill();
        Memory raw = new Memory(NativeBuffer.EVENT_BATCH_SIZE);
        Memory outputs = new Memory(16);
        long start = System.nanoTime();
        HotCalls.getEventsAsByteBuffer(raw.size(), Pointer.nativeValue(raw), Pointer.nativeValue(outputs),
                Pointer.nativeValue(outputs) + 8);
        long elapsed = System.nanoTime() - start;
        int taken = outputs.getInt(8);
        require(taken == QUEUED, "took " + taken + " events in one batch");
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

    /** The share of one core the poller thread of an idle adapter uses over two seconds. */
    static double idleAdapter() throws InterruptedException {
        try (BleAdapter adapter = BleAdapter.open()) {
            return idleShare(adapter.toString());
        }
    }

    static double idlePoller(long longestRestMillis) throws InterruptedException {
        try (EventPoller poller = new EventPoller(Ble.get(), true, longestRestMillis).start()) {
            return idleShare(poller.toString());
        }
    }

    private static double idleShare(String owner) throws InterruptedException {
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        Thread.sleep(200); // let it settle into its longest rest
        long poller = -1;
        for (Thread t : Thread.getAllStackTraces().keySet()) {
            if (t.getName().equals("vostrel-poller")) poller = t.getId();
        }
        require(poller >= 0, "a poller thread for " + owner);
        long cpu0 = threads.getThreadCpuTime(poller);
        long wall0 = System.nanoTime();
        Thread.sleep(2_000);
        long cpu = threads.getThreadCpuTime(poller) - cpu0;
        return 100.0 * cpu / (System.nanoTime() - wall0);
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
