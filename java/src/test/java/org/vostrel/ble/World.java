package org.vostrel.ble;

import com.sun.jna.Memory;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.SimControl;
import org.vostrel.ble.bind.SizeT;

/** The simulated world, scripted from Java through the runtime's control API. */
final class World {
    static final long HEART_RATE = 0x0000C47F510A3E21L;
    static final long ECHO_UART = 0x0000E831CD449B02L;
    static final long THERMO = 0x0000A4C1389F127BL;
    static final long BEACON = 0x0000F12233445566L;
    static final long NOBODY = 0x0000010203040506L;

    static final String HEART_RATE_SERVICE = uuid16(0x180D);
    static final String HEART_RATE_MEASUREMENT = uuid16(0x2A37);
    static final String BATTERY_SERVICE = uuid16(0x180F);
    static final String BATTERY_LEVEL = uuid16(0x2A19);
    static final String ECHO_SERVICE = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
    static final String ECHO_RX = "a3c87501-8ed3-4bdf-8a39-a01bebede295";
    static final String ECHO_TX = "a3c87502-8ed3-4bdf-8a39-a01bebede295";

    static SimControl sim() {
        return Libraries.sim();
    }

    private World() {}

    static String uuid16(int shortUuid) {
        return String.format("0000%04x-0000-1000-8000-00805f9b34fb", shortUuid);
    }

    static void check(int result, String what) {
        if (result != 0) throw new AssertionError(what + " failed: " + sim().vsim_last_error());
    }

    static void load(String json) {
        check(sim().vsim_load_world_json(json), "loading the world");
    }

    static void reset() {
        check(sim().vsim_clear_faults(), "clearing faults");
        check(sim().vsim_reset_world(), "resetting the world");
    }

    /** Back to the default world with nothing scanning, nothing connected and empty queues. */
    static void restoreDefault() {
        Ble.get().stopScan();
        Ble.get().closeNative();
        reset();
        quiesce();
        Queues.drainAll();
    }

    static void quiesce() {
        check(sim().vsim_quiesce(), "quiesce");
    }

    static void notify(long address, String service, String characteristic, byte[] value) {
        Memory bytes = new Memory(Math.max(1, value.length));
        bytes.write(0, value, 0, value.length);
        check(sim().vsim_notify(address, service, characteristic, bytes, new SizeT(value.length)), "notify");
    }

    static void linkLoss(long address, int bluetoothError) {
        check(sim().vsim_link_loss(address, bluetoothError), "link loss");
    }

    static void setMaxPduSize(long address, int size) {
        check(sim().vsim_set_max_pdu_size(address, (short) size), "setting the PDU size");
    }

    static void failOperation(String operation, int hresult) {
        check(sim().vsim_inject_fault(operation, 0, hresult, 0, -1), "injecting a fault");
    }
}
