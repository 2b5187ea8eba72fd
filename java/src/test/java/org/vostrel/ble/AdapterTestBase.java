package org.vostrel.ble;

import java.time.Duration;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;

/** An adapter over the default world, fresh for every test; listener failures are collected. */
abstract class AdapterTestBase {
    static final BleAddress HEART_RATE = BleAddress.of(World.HEART_RATE);
    static final BleAddress ECHO_UART = BleAddress.of(World.ECHO_UART);
    static final Duration SHORT = Duration.ofMillis(50);

    BleAdapter adapter;
    final List<Throwable> failures = new CopyOnWriteArrayList<>();

    @BeforeEach
    void openAdapter() {
        World.restoreDefault();
        adapter = BleAdapter.open(Duration.ofMillis(2)).onFailure(failures::add);
    }

    @AfterEach
    void closeAdapter() {
        adapter.close();
        World.check(World.sim().vsim_release_hangs(), "releasing hangs");
        World.restoreDefault();
    }

    /** Opens the adapter again with other settings (the test's longest rest unless changed). */
    void reopen(java.util.function.UnaryOperator<BleSettings> change) {
        adapter.close();
        adapter = BleAdapter.open(change.apply(BleSettings.defaults().withLongestRest(Duration.ofMillis(2))))
                .onFailure(failures::add);
    }

    /** Everything the library had queued has reached the listeners. */
    void sync() throws Exception {
        World.quiesce();
        adapter.sync().get(EventCollector.DEADLINE.toSeconds(), TimeUnit.SECONDS);
    }

    /** Fires the next matching call(s) of the runtime's operation {@code kind}: 0 fail, 2 hang. */
    static void fault(String operation, int kind, int hresult, int times) {
        World.check(World.sim().vsim_inject_fault(operation, kind, hresult, 0, times), "injecting a fault");
    }

    /**
     * Releases the runtime's held operations until {@code done} completes. The runtime counts a
     * call before it parks it, and a release reaches only calls already parked, so one release
     * may come too early; it is repeated until the held call has gone on.
     */
    static void releaseUntil(java.util.concurrent.CompletableFuture<?> done) throws Exception {
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        while (true) {
            World.check(World.sim().vsim_release_hangs(), "releasing hangs");
            try {
                done.get(1, TimeUnit.MILLISECONDS);
                return;
            } catch (java.util.concurrent.TimeoutException notYet) {
                if (System.nanoTime() > end) throw new AssertionError("the held call did not go on");
            } catch (java.util.concurrent.ExecutionException failed) {
                return;
            }
        }
    }

    /**
     * Waits until the runtime's live objects are {@code expected}. A released operation's own
     * thread drops its last references just after it hands the operation on, which quiescing does
     * not wait for; an object the library leaked never goes, and this fails.
     */
    static void awaitLiveObjects(long expected, String what) {
        World.quiesce();
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        long live;
        while ((live = World.sim().vsim_live_objects()) != expected) {
            if (System.nanoTime() > end) {
                throw new AssertionError(what + ": " + live + " live runtime objects, expected " + expected);
            }
            LockSupport.parkNanos(100_000);
        }
    }

    /** Waits until the runtime has seen {@code count} calls of the operation (it counts them as they start). */
    static void awaitCalls(String operation, long count) {
        long end = System.nanoTime() + EventCollector.DEADLINE.toNanos();
        while (World.sim().vsim_call_count(operation) < count) {
            if (System.nanoTime() > end) throw new AssertionError(operation + " was not called " + count + " times");
            LockSupport.parkNanos(100_000);
        }
    }
}
