package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.time.Duration;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.results.AdapterStatus;

/** A session's PDU size and the radio's state reach listeners as they change, not by asking. */
class LifecycleEventsTest extends AdapterTestBase {
    private static final int RADIO_OFF = 2;

    private static <T> T next(BlockingQueue<T> heard) throws InterruptedException {
        T value = heard.poll(EventCollector.DEADLINE.toSeconds(), TimeUnit.SECONDS);
        if (value == null) throw new AssertionError("nothing was heard");
        return value;
    }

    @Test
    void pduSizeChangesReachTheirPeripheralsListenersInOrder() throws Exception {
        Peripheral pulse = adapter.connect(HEART_RATE);
        Peripheral echo = adapter.connect(ECHO_UART);
        BlockingQueue<Integer> pulseSizes = new LinkedBlockingQueue<>();
        BlockingQueue<Integer> echoSizes = new LinkedBlockingQueue<>();
        pulse.onPduSizeChange(pulseSizes::add);
        echo.onPduSizeChange(echoSizes::add);
        World.setMaxPduSize(World.HEART_RATE, 100);
        World.quiesce();
        World.setMaxPduSize(World.HEART_RATE, 120);
        World.setMaxPduSize(World.ECHO_UART, 64);
        assertEquals(100, next(pulseSizes));
        assertEquals(120, next(pulseSizes));
        assertEquals(64, next(echoSizes));
        sync();
        assertEquals(List.of(), List.copyOf(pulseSizes), "once each");
        assertEquals(120, pulse.maxPduSize());
    }

    @Test
    void radioChangesReachTheRadioListener() throws Exception {
        reopen(s -> s.withRadioCheckInterval(Duration.ofMillis(2)));
        BlockingQueue<AdapterStatus> heard = new LinkedBlockingQueue<>();
        adapter.onRadioChange(heard::add);
        World.check(World.sim().vsim_set_radio_state(0, RADIO_OFF), "switching the radio off");
        assertEquals(AdapterStatus.OFF, next(heard));
        adapter.ble().startBluetooth();
        assertEquals(AdapterStatus.ON, next(heard));
        assertEquals(List.of(), failures);
    }
}
