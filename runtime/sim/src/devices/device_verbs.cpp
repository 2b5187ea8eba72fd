// The world verbs of the devices area, for C++ (vostrel_sim/devices.hpp);
// devices_c_verbs.cpp gives them to C.
#include <vostrel_sim/devices.hpp>

#include "core/pool.hpp"
#include "core/world.hpp"
#include "devices/gatt_session.hpp"

namespace vsim {

void linkLoss(uint64_t address, rt::BluetoothError error) {
    setSessionStatus(address, rt::GattSessionStatus::Closed, error);
}

// openSessions returns a copy, so changeStatus runs without the model's session lock. The stop
// comes last because it depends on the statuses just set: Closed on every open session ends the
// scripted activity, Active keeps it.
void setSessionStatus(uint64_t address, rt::GattSessionStatus status, rt::BluetoothError error) {
    auto model = sim::requireDevice(address);
    for (auto& session : model->openSessions()) session->changeStatus(status, error);
    model->stopActivityIfDisconnected();
}

// An unknown address throws here, at the call, and not later in the task. The weak pointer alone
// can't tell that the world was replaced, as a runtime object may still hold the old model, so the
// generation is compared too. Sessions are listed when the task runs, which includes those opened
// during the delay.
void scheduleSessionStatus(uint64_t address, rt::GattSessionStatus status, rt::BluetoothError error,
                           std::chrono::microseconds after) {
    std::weak_ptr<sim::DeviceModel> model = sim::requireDevice(address);
    auto generation = sim::worldGeneration();
    sim::pool().postAfter(after, [model, generation, status, error] {
        auto m = model.lock();
        if (!m || sim::worldGeneration() != generation) return;  // the world has been replaced
        for (auto& session : m->openSessions()) session->changeStatus(status, error);
        m->stopActivityIfDisconnected();
    });
}

void setMaxPduSize(uint64_t address, uint16_t size) {
    auto model = sim::requireDevice(address);
    // The new size is stored before any session is told, so one that reads it back gets the new
    // value. Setting the present size again notifies nobody.
    if (model->exchangeMaxPduSize(size) == size) return;
    for (auto& session : model->openSessions()) session->pduSizeChanged();
}

uint16_t maxPduSize(uint64_t address) { return sim::requireDevice(address)->maxPduSize(); }

void setDeviceLatency(uint64_t address, std::chrono::microseconds latency) {
    sim::requireDevice(address)->setLatency(latency);
}

void setDiscoveryStatus(uint64_t address, rt::GattCommunicationStatus status) {
    sim::requireDevice(address)->setDiscoveryStatus(status);
}

void setCharacteristicDiscoveryStatus(uint64_t address, rt::GattCommunicationStatus status) {
    sim::requireDevice(address)->setCharacteristicDiscoveryStatus(status);
}

// The next discovery in Cached mode goes to the device again, with its scripted status and
// latency.
void clearGattCache(uint64_t address) {
    auto model = sim::requireDevice(address);
    model->servicesCached.store(false);
    model->characteristicsCached.store(false);
}

// Counts by isOpen alone, whereas connected() also requires the status Active, so this can be
// above zero while the link is down.
int64_t openSessions(uint64_t address) {
    return static_cast<int64_t>(sim::requireDevice(address)->openSessions().size());
}

}  // namespace vsim
