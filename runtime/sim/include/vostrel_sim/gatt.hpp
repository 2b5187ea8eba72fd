// Control verbs for the characteristics of the simulated devices: what the
// library wrote, how the device answers, and notifications.
//
// A characteristic is named by its device's address and the UUID texts of its
// service and of itself (36 characters, or a 16-bit short form "2A37" /
// "0x2A37"); with duplicate UUIDs the first one declared is meant. Unknown
// characteristics throw std::invalid_argument.
//
// In the world JSON a characteristic is an object:
//   "uuid": "2A37", "properties": 16 (or ["Notify", "Read", ...]),
//   "value": [bytes] or "AA:BB" hexadecimal text, or "valueText": "UTF-8 text",
//   "readStatus" / "writeStatus" / "descriptorStatus": steady answer (default 0),
//   "readStatuses" / "writeStatuses" / "descriptorStatuses": [answers taken
//       one per request, before the steady one; e.g. writeStatuses [0, 3]
//       answers the second chunk with AccessDenied],
//   "notify": {"intervalMs": 250, "values": [[...], ...]} or
//             {"intervalMs": 250, "generator": "heartRate" | "counter", "length": 4},
//   "echo": "<UUID of a characteristic of the same service>": successful
//       writes come back there as notifications, split to the current PDU − 3.
// Notifications are sent only while the characteristic is subscribed (its
// descriptor written with Notify or Indicate, answered with Success) and its
// device is connected; the subscription ends when the session closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include <vostrel_rt/base.hpp>

namespace vsim {

enum class GattRequest : int { Read = 0, Write = 1, Descriptor = 2 };
enum class NotificationGenerator : int { None = 0, HeartRate = 1, Counter = 2 };

// One write as the device received it, with the status it answered.
struct WrittenChunk {
    std::vector<uint8_t> bytes;
    int32_t status = 0;
    bool operator==(const WrittenChunk&) const = default;
};

VRT_API std::vector<WrittenChunk> writtenChunks(uint64_t address, std::string_view service,
                                                std::string_view characteristic);
// Every descriptor value written (0 None, 1 Notify, 2 Indicate), answered or not.
VRT_API std::vector<int32_t> descriptorWrites(uint64_t address, std::string_view service,
                                              std::string_view characteristic);
// Forgets the writes and descriptor writes recorded so far.
VRT_API void clearCharacteristicRecords(uint64_t address, std::string_view service, std::string_view characteristic);

VRT_API void setCharacteristicValue(uint64_t address, std::string_view service, std::string_view characteristic,
                                    std::vector<uint8_t> value);
VRT_API std::vector<uint8_t> characteristicValue(uint64_t address, std::string_view service,
                                                 std::string_view characteristic);

// The next requests of that kind get these answers, one each, in order.
VRT_API void scriptStatuses(uint64_t address, std::string_view service, std::string_view characteristic,
                            GattRequest request, std::vector<int32_t> statuses);
// Every request of that kind gets this answer once the scripted ones are used.
VRT_API void setSteadyStatus(uint64_t address, std::string_view service, std::string_view characteristic,
                             GattRequest request, int32_t status);

// The device notifies now (delivered on a pool thread). False when nothing
// was sent: not subscribed, or not connected.
VRT_API bool notify(uint64_t address, std::string_view service, std::string_view characteristic,
                    std::vector<uint8_t> value);
// Changes the scripted notification interval (0 stops the scripted values);
// a characteristic without scripted values then notifies a 4-byte counter.
VRT_API void setNotificationInterval(uint64_t address, std::string_view service, std::string_view characteristic,
                                     std::chrono::microseconds interval);
VRT_API bool subscribed(uint64_t address, std::string_view service, std::string_view characteristic);
// ValueChanged handlers registered now over every runtime object of the
// characteristic.
VRT_API int64_t valueChangedHandlers(uint64_t address, std::string_view service, std::string_view characteristic);
// Notifications sent since the world was loaded.
VRT_API uint64_t notificationsSent(uint64_t address, std::string_view service, std::string_view characteristic);

}  // namespace vsim
