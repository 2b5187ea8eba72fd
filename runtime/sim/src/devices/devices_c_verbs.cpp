// The C verbs of the devices area (vostrel_sim/control.h).
#include <vostrel_sim/control.h>
#include <vostrel_sim/devices.hpp>

#include "core/c_api.hpp"

extern "C" {

// Offers three of the device verbs to C callers. Status and error codes are cast to the runtime
// enums without a range check, and each verb runs inside cApiGuard, whose result becomes the
// function's return value.
int vsim_set_session_status(uint64_t address, int32_t status, int32_t bluetoothError) {
    return sim::cApiGuard([&] {
        vsim::setSessionStatus(address, static_cast<rt::GattSessionStatus>(status),
                               static_cast<rt::BluetoothError>(bluetoothError));
    });
}

int vsim_set_max_pdu_size(uint64_t address, uint16_t maxPduSize) {
    return sim::cApiGuard([&] { vsim::setMaxPduSize(address, maxPduSize); });
}

int vsim_link_loss(uint64_t address, int32_t bluetoothError) {
    return sim::cApiGuard([&] { vsim::linkLoss(address, static_cast<rt::BluetoothError>(bluetoothError)); });
}

}  // extern "C"
