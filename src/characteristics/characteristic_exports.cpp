// The characteristic exports: writing, reading and watching values.
#include "VostrelNativeBLE.h"
#include "characteristics/characteristic_io.hpp"

extern "C" {

// The three functions called here are noexcept, so no C++ exception crosses the C boundary into
// the host. Pointers and lengths are forwarded unexamined.
VNB_API int32_t VNB_CALL writeCharacteristic(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                                             const uint8_t* data, size_t dataLength) {
    return vnb::writeCharacteristicValue(address, serviceUuid, characteristicUuid, data, dataLength);
}

VNB_API int32_t VNB_CALL readCharacteristic(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                                            size_t bufferSize, uint8_t* buffer, size_t* receivedLength) {
    return vnb::readCharacteristicValue(address, serviceUuid, characteristicUuid, bufferSize, buffer, receivedLength);
}

// The return value tells only how the request to watch went. Values arrive later through
// onDataReceivedCPP, on runtime pool threads, as CharacteristicChanged events.
VNB_API int32_t VNB_CALL watchCharacteristicChanges(uint64_t address, const char* serviceUuid,
                                                    const char* characteristicUuid) {
    return vnb::watchCharacteristic(address, serviceUuid, characteristicUuid);
}

}  // extern "C"
