// World verbs for the LE devices of the simulated runtime: what a device and
// its GATT session do on their own (the link drops, the session changes state,
// the PDU size is renegotiated) and how a device answers (latency, discovery
// statuses).
//
// A device is named by its 48-bit address. Every verb throws
// std::invalid_argument for an address that the world's "devices" section does
// not declare.
//
// The "devices" section of the world JSON is a list of devices:
//   {
//     "name": "Pulse HR-7",
//     "address": "0x0000C47F510A3E21",      // text in hexadecimal, or a number
//     "deviceId": "BluetoothLE#...",         // optional; derived from the address
//     "bluetoothDeviceId": true,             // false: the device object has none
//     "session": true,                       // false: no GATT session is given
//     "classicDevice": true,                 // false: BluetoothDevice.FromIdAsync finds nothing
//     "canMaintainConnection": true,
//     "maxPduSize": 247,
//     "latencyUs": 0,                        // every asynchronous device operation
//     "discoveryStatus": "Success",          // what a discovery from the device answers:
//     "characteristicDiscoveryStatus": "Success",  // Success, Unreachable, ProtocolError, AccessDenied
//     "preferredParametersStatus": "Success",      // Success, Unspecified, DeviceNotAvailable, AccessDenied
//     "services": [
//       { "uuid": "180D",                    // 16-bit short form or the full 36 characters
//         "characteristics": [ { "uuid": "2A37", "properties": ["Notify"], "value": "00:48" } ] }
//     ]
//   }
// Each characteristic object is read by the characteristic fakes (uuid,
// properties as names or a number, value as "AA:BB" hex text, and their
// behaviour fields).
#pragma once

#include <chrono>
#include <cstdint>

#include <vostrel_rt/gatt.hpp>

namespace vsim {

// The link to the device drops: every open session of the device turns Closed
// and raises SessionStatusChanged with `error`. A later session request
// connects the device anew.
VRT_API void linkLoss(uint64_t address, rt::BluetoothError error = rt::BluetoothError::DeviceNotConnected);

// Every open session of the device takes `status` and raises
// SessionStatusChanged with `error` (also when the status does not change).
VRT_API void setSessionStatus(uint64_t address, rt::GattSessionStatus status,
                              rt::BluetoothError error = rt::BluetoothError::Success);
// The same, `after` from now, on a runtime thread.
VRT_API void scheduleSessionStatus(uint64_t address, rt::GattSessionStatus status, rt::BluetoothError error,
                                   std::chrono::microseconds after);

// The negotiated maximum PDU size changes; every open session raises
// MaxPduSizeChanged when the value differs from the one before.
VRT_API void setMaxPduSize(uint64_t address, uint16_t maxPduSize);
VRT_API uint16_t maxPduSize(uint64_t address);

// Latency of the device's asynchronous operations (lookup, session, discovery,
// characteristic operations).
VRT_API void setDeviceLatency(uint64_t address, std::chrono::microseconds latency);

// What a discovery that asks the device answers (a cached discovery with a
// filled cache answers Success from the cache).
VRT_API void setDiscoveryStatus(uint64_t address, rt::GattCommunicationStatus status);
VRT_API void setCharacteristicDiscoveryStatus(uint64_t address, rt::GattCommunicationStatus status);
// Forgets what discoveries cached for the device.
VRT_API void clearGattCache(uint64_t address);

// Sessions of the device that are open now (obtained and not closed, not
// destroyed).
VRT_API int64_t openSessions(uint64_t address);

}  // namespace vsim
