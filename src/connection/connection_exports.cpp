// The connection exports: connecting, discovery and the checks, the GATT
// session, disconnecting.
#include "VostrelNativeBLE.h"
#include "connection/connect.hpp"
#include "connection/disconnect.hpp"
#include "connection/service_checks.hpp"
#include "connection/service_discovery.hpp"
#include "connection/session_monitoring.hpp"
#include "events/guard.hpp"
#include "frame/result_codes.hpp"

extern "C" {

VNB_API int32_t VNB_CALL connectToDevice(uint64_t address, uint8_t cacheMode) {
    return vnb::guardedExport("NATIVE:connectToDevice", "connectToDevice",
                              "Error (Exception) occurred during connectToDevice",
                              vnb::result::connectToDevice::kFailure, [&] { return vnb::connect(address, cacheMode); });
}

VNB_API int32_t VNB_CALL discoverServices(uint64_t address, uint8_t cacheMode) {
    return vnb::guardedExport(
        "NATIVE:discoverServices", "discoverServices", "Error (Exception) occurred during discoverServices",
        vnb::result::discoverServices::kFailure, [&] { return vnb::discoverIntoStoredEntry(address, cacheMode); });
}

VNB_API int32_t VNB_CALL checkService(uint64_t address, const char* serviceUuid) {
    return vnb::guardedExport("NATIVE:checkService", "checkService", "Error (Exception) occurred during checkService",
                              vnb::result::checkService::kFailure,
                              [&] { return vnb::checkServiceOf(address, serviceUuid); });
}

// Needs no guard here: `checkCharacteristicOf` is noexcept and turns each exception into a result
// itself, so that a failure inside the found service can be logged with its UUIDs.
VNB_API int32_t VNB_CALL checkCharacteristic(uint64_t address, const char* serviceUuid, const char* characteristicUuid,
                                             int32_t property) {
    return vnb::checkCharacteristicOf(address, serviceUuid, characteristicUuid, property);
}

VNB_API int32_t VNB_CALL getMaxPduSize(uint64_t address) { return vnb::maxPduSizeOf(address); }

VNB_API int32_t VNB_CALL activateGATTSessionCallback(uint64_t address) { return vnb::activate(address); }

// Also without a guard, since `disconnectDevice` runs the teardown inside its own catch-all. It
// may block: when another call is already tearing the device down, this one waits for that to
// finish and then returns -1.
VNB_API int32_t VNB_CALL sendDisconnect(uint64_t address) { return vnb::disconnectDevice(address); }

}  // extern "C"
