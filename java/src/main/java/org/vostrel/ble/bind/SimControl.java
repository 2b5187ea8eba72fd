package org.vostrel.ble.bind;

import com.sun.jna.Library;
import com.sun.jna.Pointer;

/**
 * The simulated runtime's C control API: load a world, inject faults, wait for quiet, and act on
 * the world (radios, watchers, sessions, links, notifications). Every function but the counters
 * returns 0 on success and -1 on failure, with {@link #vsim_last_error()} telling why.
 */
public interface SimControl extends Library {
    String vsim_last_error();

    int vsim_load_world_json(String json);

    int vsim_load_world_file(String path);

    int vsim_reset_world();

    int vsim_set_os_build(int build);

    int vsim_inject_fault(String operation, int kind, int hresult, int skip, int times);

    int vsim_clear_faults();

    int vsim_release_hangs();

    int vsim_quiesce();

    long vsim_live_objects();

    long vsim_live_registrations();

    long vsim_call_count(String operation);

    int vsim_set_radio_state(int radioIndex, int state);

    int vsim_stop_watchers(int bluetoothError);

    int vsim_set_session_status(long address, int status, int bluetoothError);

    int vsim_set_max_pdu_size(long address, short maxPduSize);

    int vsim_link_loss(long address, int bluetoothError);

    /** The device notifies the value now; -1 when the characteristic is unknown, not subscribed or not connected. */
    int vsim_notify(long address, String serviceUuid, String characteristicUuid, Pointer value, SizeT length);

    /** Notifications the characteristic has sent since the world was loaded; -1 when it is unknown. */
    long vsim_notifications_sent(long address, String serviceUuid, String characteristicUuid);
}
