// The C verbs of the gatt area (vostrel_sim/control.h).
#include <stdexcept>
#include <vector>

#include <vostrel_sim/control.h>
#include <vostrel_sim/gatt.hpp>

#include "core/c_api.hpp"

// Bad arguments and an undeliverable notification are both thrown inside the guard, because an
// exception must not reach a C caller.
extern "C" int vsim_notify(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                           const uint8_t* value, size_t length) {
    return sim::cApiGuard([&] {
        if (!serviceUuid || !characteristicUuid) throw std::invalid_argument("notify: UUID text missing");
        if (!value && length > 0) throw std::invalid_argument("notify: no value bytes");
        // A null value with length 0 passes the checks and gives an empty vector, so an empty
        // notification can be sent.
        std::vector<uint8_t> bytes(value, value + length);
        if (!vsim::notify(address, serviceUuid, characteristicUuid, std::move(bytes)))
            throw std::invalid_argument("notify: the characteristic is not subscribed or its device not connected");
    });
}

extern "C" int64_t vsim_notifications_sent(uint64_t address, const char* serviceUuid, const char* characteristicUuid) {
    // Stays -1 if the lambda throws before the assignment, for example on a missing UUID, which
    // sets a failure apart from 0 notifications sent.
    int64_t sent = -1;
    sim::cApiGuard([&] {
        if (!serviceUuid || !characteristicUuid) throw std::invalid_argument("notifications sent: UUID text missing");
        sent = static_cast<int64_t>(vsim::notificationsSent(address, serviceUuid, characteristicUuid));
    });
    return sent;
}
