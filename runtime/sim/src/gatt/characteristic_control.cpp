// The control verbs of the characteristics, for C++ (vostrel_sim/gatt.hpp);
// gatt_c_verbs.cpp gives them to C.
#include <mutex>
#include <vector>

#include <vostrel_sim/gatt.hpp>

#include "gatt/characteristic.hpp"

namespace vsim {

using sim::findCharacteristic;

std::vector<WrittenChunk> writtenChunks(uint64_t address, std::string_view service, std::string_view characteristic) {
    // The returned shared_ptr lives until the end of the statement, so the characteristic cannot
    // vanish during the call. The chunks come back by value and do not change with later writes.
    return findCharacteristic(address, service, characteristic)->writtenChunks();
}

std::vector<int32_t> descriptorWrites(uint64_t address, std::string_view service, std::string_view characteristic) {
    return findCharacteristic(address, service, characteristic)->descriptorWrites();
}

void clearCharacteristicRecords(uint64_t address, std::string_view service, std::string_view characteristic) {
    findCharacteristic(address, service, characteristic)->clearRecords();
}

void setCharacteristicValue(uint64_t address, std::string_view service, std::string_view characteristic,
                            std::vector<uint8_t> value) {
    findCharacteristic(address, service, characteristic)->setValue(std::move(value));
}

std::vector<uint8_t> characteristicValue(uint64_t address, std::string_view service, std::string_view characteristic) {
    return findCharacteristic(address, service, characteristic)->value();
}

// Scripted statuses are used up one per request, in order, and are plain integers so that values
// outside the enumeration can be tried too.
void scriptStatuses(uint64_t address, std::string_view service, std::string_view characteristic, GattRequest request,
                    std::vector<int32_t> statuses) {
    findCharacteristic(address, service, characteristic)->scriptStatuses(request, std::move(statuses));
}

// Takes effect only when no scripted status is waiting: with 1, 1 still queued and a steady 0, the
// next two requests get 1 and the third gets 0.
void setSteadyStatus(uint64_t address, std::string_view service, std::string_view characteristic, GattRequest request,
                     int32_t status) {
    findCharacteristic(address, service, characteristic)->setSteadyStatus(request, status);
}

// The result tells whether the value was sent at all. A missing characteristic throws instead, so
// false means the characteristic exists but is not subscribed or not connected.
bool notify(uint64_t address, std::string_view service, std::string_view characteristic, std::vector<uint8_t> value) {
    return findCharacteristic(address, service, characteristic)->notify(std::move(value));
}

// An interval of 0 leaves notifications to explicit notify calls.
void setNotificationInterval(uint64_t address, std::string_view service, std::string_view characteristic,
                             std::chrono::microseconds interval) {
    findCharacteristic(address, service, characteristic)->setNotificationInterval(interval);
}

bool subscribed(uint64_t address, std::string_view service, std::string_view characteristic) {
    return findCharacteristic(address, service, characteristic)->subscribed();
}

// Counts handlers by token rather than by live object, so a count above zero after a client has
// shut down shows handlers it never removed.
int64_t valueChangedHandlers(uint64_t address, std::string_view service, std::string_view characteristic) {
    return findCharacteristic(address, service, characteristic)->valueChangedHandlers();
}

uint64_t notificationsSent(uint64_t address, std::string_view service, std::string_view characteristic) {
    return findCharacteristic(address, service, characteristic)->notificationsSent();
}

}  // namespace vsim
