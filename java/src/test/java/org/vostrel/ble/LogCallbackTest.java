package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.bind.LogFilter;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.results.WatcherStop;

/** The library's log lines reaching a Java sink, from Java threads and from the runtime's own threads. */
class LogCallbackTest {
    private final Ble ble = Ble.get();

    @BeforeEach
    void everyLevel() {
        ble.setLogThreshold(4);
    }

    @AfterEach
    void restore() {
        ble.stopScan();
        World.quiesce();
        ble.setLogSink(null);
        ble.setLogThreshold(LogFilter.DEFAULT_THRESHOLD);
        World.reset();
        Queues.drainAll();
    }

    @Test
    void linesFromRuntimePoolThreadsReachTheSink() {
        LogRecorder recorder = new LogRecorder();
        ble.setLogSink(recorder);
        assertEquals(WatcherStart.STARTED, ble.startScan("pool threads", -127, -128, 0));
        assertEquals(WatcherStop.STOPPED, ble.stopScan());
        World.quiesce();
        String caller = Thread.currentThread().getName();
        assertTrue(recorder.any(l -> l.tag().equals("NATIVE:startBLEAdvertisementWatcher")
                && l.thread().equals(caller)), "lines of an export arrive on the calling thread");
        List<LogRecorder.Line> stopped = recorder.lines().stream()
                .filter(l -> l.message().equals("Device watcher stopped, no error")).toList();
        assertEquals(1, stopped.size(), () -> "the stop notification's line: " + recorder.lines());
        assertEquals(1, stopped.get(0).level());
        assertEquals("NATIVE:onStopped", stopped.get(0).tag());
        assertEquals("vostrel-native", stopped.get(0).thread(), "a runtime thread attached by the binding");
        assertTrue(stopped.get(0).daemon());
    }

    /**
     * Lines above the threshold end in the Java layer's native filter: the sink is never entered
     * for them. The default lets failures and notices through, so that a program that sets
     * nothing hears of trouble and not of every value.
     */
    @Test
    void linesAboveTheThresholdNeverEnterJava() {
        LogRecorder recorder = new LogRecorder();
        ble.setLogSink(recorder);
        for (int threshold = -1; threshold <= 4; threshold++) {
            ble.setLogThreshold(threshold);
            recorder.clear();
            assertEquals(WatcherStart.STARTED, ble.startScan("threshold " + threshold, -127, -128, 0));
            assertEquals(WatcherStop.STOPPED, ble.stopScan());
            World.quiesce();
            int allowed = threshold;
            assertFalse(recorder.any(l -> l.level() > allowed), () -> "above " + allowed + ": " + recorder.lines());
            assertEquals(threshold >= 1, recorder.contains(1, "NATIVE:onStopped", "Device watcher stopped, no error"));
            assertEquals(threshold >= 2, recorder.any(l -> l.tag().equals("NATIVE:startBLEAdvertisementWatcher")
                    && l.level() == 2), () -> recorder.lines().toString());
        }
        ble.setLogThreshold(LogFilter.DEFAULT_THRESHOLD);
        assertEquals(1, ble.logThreshold());
    }

    @Test
    void announcingLinesGoToThePreviousSink() {
        LogRecorder first = new LogRecorder();
        LogRecorder second = new LogRecorder();
        ble.setLogSink(first);
        ble.setLogSink(second);
        assertTrue(first.contains(2, "NATIVE:setLogCallback", "setLogCallback called"));
        assertTrue(first.contains(2, "NATIVE:setLogCallback", "Log set to: Custom callback"));
        assertFalse(second.any(l -> l.tag().equals("NATIVE:setLogCallback")));
        assertEquals(WatcherStart.STARTED, ble.startScan("second sink", -127, -128, 0));
        assertTrue(second.contains(2, "NATIVE:startBLEAdvertisementWatcher", "Starting device watcher with filter 'second sink'"));
        assertFalse(first.any(l -> l.message().contains("second sink")));
    }

    @Test
    void replacingTheSinkWhileThreadsLogDoesNotCrash() throws Exception {
        AtomicBoolean logging = new AtomicBoolean(true);
        AtomicLong received = new AtomicLong();
        List<Thread> loggers = new ArrayList<>();
        CountDownLatch started = new CountDownLatch(4);
        for (int i = 0; i < 4; i++) {
            Thread t = new Thread(() -> {
                started.countDown();
                while (logging.get()) ble.raw().discoverServices(World.NOBODY, (byte) 0);
            });
            t.start();
            loggers.add(t);
        }
        assertEquals(WatcherStart.STARTED, ble.startScan("while replacing", -127, -128, 0));
        assertTrue(started.await(10, TimeUnit.SECONDS));
        for (int i = 0; i < 300; i++) {
            ble.setLogSink((level, tag, message) -> received.incrementAndGet());
            if (i % 50 == 0) ble.setLogSink(null);
            if (i % 50 == 25) System.gc(); // a sink the binding let go of would be collected here
            if (i % 30 == 0) {
                ble.stopScan();
                ble.startScan("while replacing", -127, -128, 0);
            }
        }
        logging.set(false);
        for (Thread t : loggers) t.join();
        ble.stopScan();
        World.quiesce();

        LogRecorder last = new LogRecorder();
        ble.setLogSink(last);
        assertEquals(WatcherStart.STARTED, ble.startScan("last sink", -127, -128, 0));
        assertTrue(received.get() > 0);
        assertTrue(last.any(l -> l.message().contains("'last sink'")), "the last sink is in place");
    }
}
