package org.vostrel.ble.measure;

import com.sun.jna.Library;
import com.sun.jna.Native;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicLong;
import org.vostrel.ble.Ble;
import org.vostrel.ble.BleAdapter;
import org.vostrel.ble.BleListener;
import org.vostrel.ble.CacheMode;
import org.vostrel.ble.EventPoller;
import org.vostrel.ble.NativeBuffer;
import org.vostrel.ble.bind.Binding;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.SimControl;
import org.vostrel.ble.events.BleEvent;

/**
 * What events cost a JVM host, as ratios against C peers run in this process on the same loaded
 * library ({@code libVostrelMeasurePeer.so}, path in {@code -Dvostrel.measure.peer}), with the
 * log lines dropped in the Java layer's native filter (a no-op sink for both): an empty
 * {@code getEvent} through the binding against the same call from C; one event batch read into
 * Java events against the batch alone taken from C; notifications per second into a Java
 * listener against a C host draining batches, the same C producer feeding both. Each figure is
 * the median of rounds in which the Java and the C side take turns. Prints; asserts nothing.
 */
public final class EventCost {
    static final long ECHO = 0x0000E831CD449B02L;
    static final String SERVICE = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
    static final String TX = "a3c87502-8ed3-4bdf-8a39-a01bebede295";
    static final int QUEUED = 500;
    static final int EMPTY_CALLS = 100_000;
    static final int ROUNDS = 40;
    static final int END_TO_END_ROUNDS = 5;
    static final int END_TO_END_MILLIS = 500;
    static final int WARM_UP_MILLIS = 3_000;

    /* Loaded before the C peer binds to it (the peer takes the copy the VM loaded). */
    private static final SimControl SIM = Libraries.sim();
    private static Peer peer;

    /** The C peers (java/measure/peer). */
    interface Peer extends Library {
        int vnbm_bind(String library, String sim);

        double vnbm_empty_get_event_ns(int calls);

        double vnbm_batch_ns_per_message(int expected);

        int vnbm_fill(long address, String service, String characteristic, int count);

        long vnbm_notify_for(long address, String service, String characteristic, int millis);

        double vnbm_notifications_per_second(long address, String service, String characteristic, int millis);
    }

    public static void main(String[] args) throws Exception {
        Ble ble = Ble.get();
        Path natives = Libraries.origin().directory().orElseThrow(() -> new IllegalStateException("natives by name"));
        peer = Native.load(System.getProperty("vostrel.measure.peer"), Peer.class);
        require(peer.vnbm_bind(natives.resolve(System.mapLibraryName(Libraries.LIBRARY_NAME)).toString(),
                natives.resolve(System.mapLibraryName(Libraries.SIM_NAME)).toString()) == 0, "binding the C peer");
        // A no-op sink for both roads: every line ends in the native filter.
        ble.setLogThreshold(-1);
        require(ble.connect(ECHO, CacheMode.CACHED).succeeded(), "connect");
        require(ble.watch(ECHO, SERVICE, TX).succeeded(), "watch");
        drain();

        Binding binding = Libraries.binding();
        Pair empty = pairedMedians(ROUNDS, () -> peer.vnbm_empty_get_event_ns(EMPTY_CALLS), () -> emptyPolls(binding));
        NativeBuffer buffer = new NativeBuffer(NativeBuffer.EVENT_BATCH_SIZE);
        Pair batch = pairedMedians(ROUNDS, () -> {
            fill();
            return peer.vnbm_batch_ns_per_message(QUEUED);
        }, () -> decodedBatchPerMessage(buffer));
        Pair rawBatch = pairedMedians(ROUNDS, () -> {
            fill();
            return peer.vnbm_batch_ns_per_message(QUEUED);
        }, () -> bindingBatchPerMessage(binding, buffer));
        Pair endToEnd = pairedMedians(END_TO_END_ROUNDS,
                () -> peer.vnbm_notifications_per_second(ECHO, SERVICE, TX, END_TO_END_MILLIS),
                () -> javaListenerPerSecond(ble, peer));

        System.out.printf("Binding: %s on Java %d; %d queued notifications of 20 bytes; log lines dropped natively.%n",
                binding.name(), Runtime.version().feature(), QUEUED);
        System.out.printf("%-44s %12s %12s %8s %8s%n", "", "C", "Java", "ratio", "goal");
        row("getEvent on an empty queue (ns per call)", empty, "<= 3");
        row("one batch, read into Java events (ns/msg)", batch, "<= 2");
        row("one batch through the binding (ns/msg)", rawBatch, "");
        row("notifications per second to a listener", endToEnd, ">= 0.8");
        System.out.printf("Idle: an adapter's poller (longest rest %d ms) used %.2f %% of a core; an event poller"
                + " resting at most 1 ms %.2f %%.%n", BleAdapter.DEFAULT_LONGEST_REST.toMillis(), idleAdapter(),
                idlePoller(1));
        ble.closeNative();
    }

    record Pair(double c, double java) {
        double ratio() {
            return java / c;
        }
    }

    static void row(String name, Pair pair, String goal) {
        System.out.printf("%-44s %12.1f %12.1f %8.2f %8s%n", name, pair.c(), pair.java(), pair.ratio(), goal);
    }

    interface Measurement {
        double run() throws Exception;
    }

    /**
     * Medians of rounds in which the C and the Java measurement take turns, after warming both
     * for {@value #WARM_UP_MILLIS} ms: the decoding path is compiled fully only after some
     * hundred thousand messages.
     */
    static Pair pairedMedians(int rounds, Measurement c, Measurement java) throws Exception {
        long warm = System.nanoTime() + WARM_UP_MILLIS * 1_000_000L;
        while (System.nanoTime() < warm) {
            c.run();
            java.run();
        }
        double[] cs = new double[rounds];
        double[] javas = new double[rounds];
        for (int i = 0; i < rounds; i++) {
            cs[i] = c.run();
            javas[i] = java.run();
        }
        Arrays.sort(cs);
        Arrays.sort(javas);
        return new Pair(cs[rounds / 2], javas[rounds / 2]);
    }

    /* In C: through the Java binding each notification left two native strings behind, about a
     * million cleaner references in all, and the timed rounds paid for their collection. */
    static void fill() {
        require(peer.vnbm_fill(ECHO, SERVICE, TX, QUEUED) == 0, "fill");
    }

    /* The outputs and the buffer of the empty polls: allocated once, as a poller holds them. */
    private static final ByteBuffer OUTPUTS = ByteBuffer.allocateDirect(16).order(ByteOrder.LITTLE_ENDIAN);
    private static final ByteBuffer SMALL = ByteBuffer.allocateDirect(1024);

    /** Nanoseconds per getEvent through the binding on an empty queue. */
    static double emptyPolls(Binding binding) {
        long outputs = binding.address(OUTPUTS);
        long buffer = binding.address(SMALL);
        int delivered = 0;
        long start = System.nanoTime();
        for (int i = 0; i < EMPTY_CALLS; i++) delivered += binding.getEvent(outputs + 8, 1024, buffer, outputs);
        long elapsed = System.nanoTime() - start;
        require(delivered == 0, "the queue was empty");
        return (double) elapsed / EMPTY_CALLS;
    }

    /** One batch taken through the typed layer and decoded straight into events, per message. */
    static double decodedBatchPerMessage(NativeBuffer buffer) {
        fill();
        long start = System.nanoTime();
        int taken = 0;
        for (BleEvent event : Ble.get().pollDecodedEvents(buffer)) {
            if (event instanceof BleEvent.CharacteristicChanged) taken++;
        }
        long elapsed = System.nanoTime() - start;
        require(taken == QUEUED, "took " + taken + " events in one batch");
        return (double) elapsed / taken;
    }

    /** One batch through the binding alone, not read, per message. */
    static double bindingBatchPerMessage(Binding binding, NativeBuffer buffer) {
        fill();
        long outputs = binding.address(OUTPUTS);
        long start = System.nanoTime();
        binding.getEventsAsByteBuffer(buffer.size(), buffer.address(), outputs, outputs + 8);
        long elapsed = System.nanoTime() - start;
        int taken = OUTPUTS.getInt(8);
        require(taken == QUEUED, "took " + taken + " events in one batch");
        return (double) elapsed / taken;
    }

    /** Notifications per second into a Java listener on an event poller, the C peer producing them. */
    static double javaListenerPerSecond(Ble ble, Peer peer) throws InterruptedException {
        AtomicLong received = new AtomicLong();
        BleListener counter = new BleListener() {
            @Override
            public void onEvent(BleEvent event) {
                if (event instanceof BleEvent.CharacteristicChanged) received.incrementAndGet();
            }
        };
        EventPoller poller = new EventPoller(ble, false, 1).addListener(counter).start();
        try {
            long start = System.nanoTime();
            long sent = peer.vnbm_notify_for(ECHO, SERVICE, TX, END_TO_END_MILLIS);
            while (received.get() < sent) Thread.onSpinWait();
            return received.get() / ((System.nanoTime() - start) / 1e9);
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
