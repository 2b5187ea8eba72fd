package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.sun.jna.Memory;
import com.sun.jna.ptr.IntByReference;
import java.util.Optional;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.bind.SizeT;
import org.vostrel.ble.bind.SizeTByReference;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.ExceptionCaught;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.RadioAccess;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.wire.EventMessage;

/** The radio switched from Java, and a failure inside the library reaching Java as an error event. */
class RadioAndErrorEventTest {
    private static final int RADIO_OFF = 2;
    private final Ble ble = Ble.get();

    @BeforeEach
    @AfterEach
    void restore() {
        World.restoreDefault();
    }

    @Test
    void aRadioThatIsOffGatesScanningUntilItIsSwitchedOn() {
        World.check(World.sim().vsim_set_radio_state(0, RADIO_OFF), "switching the radio off");
        assertEquals(AdapterStatus.OFF, ble.checkBluetooth());
        assertEquals(WatcherStart.RADIO_OFF, ble.startScan("radio off", -127, -128, 0));
        assertEquals(RadioAccess.ALLOWED, ble.startBluetooth());
        assertEquals(AdapterStatus.ON, ble.checkBluetooth());
    }

    @Test
    void aFailureInsideTheLibraryArrivesAsAnErrorEvent() {
        World.failOperation("Radio.GetRadiosAsync", 0x80004005);
        assertEquals(AdapterStatus.FAILURE, ble.checkBluetooth());
        World.reset();

        String text = "Unknown exception in checkBluetooth";
        IntByReference type = new IntByReference(0);
        SizeTByReference length = new SizeTByReference(-1);
        Memory buffer = new Memory(256);
        assertEquals(0, ble.raw().getErrorEvent(type, new SizeT(buffer.size()), buffer, length), "0 even when delivered");
        assertEquals(-2, type.getValue());
        assertEquals(text.length() + 9, length.getValue(), "the full-width length, upper bytes zero");
        EventMessage message = EventMessage.parse(buffer.getByteBuffer(0, length.getValue()));
        assertEquals(new ExceptionCaught(false, text), BleEvent.decode(message));
        assertEquals(Optional.empty(), ble.pollErrorEvent(new NativeBuffer(256)), "delivered once");
    }
}
