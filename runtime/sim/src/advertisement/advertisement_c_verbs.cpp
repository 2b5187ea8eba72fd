// The C verbs of the advertisement area (vostrel_sim/control.h).
#include <vostrel_sim/control.h>
#include <vostrel_sim/advertisers.hpp>

#include "core/c_api.hpp"

// The number is cast to BluetoothError as it is, without a range check.
extern "C" int vsim_stop_watchers(int32_t bluetoothError) {
    return sim::cApiGuard([&] { vsim::stopWatchers(static_cast<rt::BluetoothError>(bluetoothError)); });
}

// Any nonzero value holds, not just 1; 0 releases.
extern "C" int vsim_hold_watcher_stops(int hold) {
    return sim::cApiGuard([&] { hold ? vsim::holdWatcherStops() : vsim::releaseWatcherStops(); });
}
