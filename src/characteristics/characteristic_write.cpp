// Writing a block to a characteristic in chunks that fit the session's PDU,
// each a write with response awaited before the next.
#include "characteristics/characteristic_io.hpp"

#include <stdexcept>

#include "VostrelNativeBLE.h"

#include "characteristics/characteristic_lookup.hpp"
#include "characteristics/characteristic_write_lock.hpp"
#include "frame/result_codes.hpp"
#include "frame/runtime_calls.hpp"

namespace vnb {
namespace {

constexpr const char* kWriteTag = "NATIVE:writeCharacteristic";
constexpr rt::GattCharacteristicProperties kWriteOnly = 8;
// The ATT header of a write request takes 3 bytes of the PDU.
constexpr uint16_t kWriteHeaderSize = 3;
namespace write_result = result::writeCharacteristic;

int32_t writeChunks(const FoundCharacteristic& found, const CharacteristicRequest& request, const uint8_t* data,
                    size_t dataLength) {
    const char* characteristicText = shownText(request.characteristicUuid);
    const char* serviceText = shownText(request.serviceUuid);
    if (found.characteristic->CharacteristicProperties() != kWriteOnly) {
        logf(1, kWriteTag,
             "Error (exception) writing to characteristic {}, service {}, BLE device {:016X}. Characteristic not "
             "writeable",
             characteristicText, serviceText, request.address);
        return write_result::kNotWritable;
    }
    logf(4, kWriteTag, "obtained characteristic {}, service {} on BLE device {:016X}", characteristicText, serviceText,
         request.address);
    auto writer = activateInstance<rt::IDataWriter>(rt::class_name::DataWriter);
    const uint16_t maxPduSize = found.entry.gattSession->MaxPduSize();
    if (maxPduSize < kWriteHeaderSize + 1) {
        logf(1, kWriteTag, "PDU size for BLE device {:016X} too small ({} Bytes)", request.address, maxPduSize);
        return write_result::kPduTooSmall;
    }
    // Outside the contract: a length without bytes fails the call rather than
    // reading through a null pointer.
    if (data == nullptr && dataLength != 0) throw std::invalid_argument("no data bytes for a non-empty write");
    const size_t chunkSize = maxPduSize - kWriteHeaderSize;
    if (CharacteristicWriteLock::heldByThisThread(request.address, found.serviceUuid, found.characteristicUuid)) {
        logf(1, kWriteTag,
             "Characteristic {}, service {}, BLE device {:016X} is being written by a call on this thread; try again "
             "later",
             characteristicText, serviceText, request.address);
        return result::writeCharacteristic::kBusy;
    }
    const CharacteristicWriteLock oneWriteAtATime(request.address, found.serviceUuid, found.characteristicUuid,
                                                  kWriteTag);
    for (size_t position = 0; position < dataLength; ++position) {
        writer->WriteByte(data[position]);
        const size_t runningCount = position + 1;
        if (runningCount != dataLength && runningCount % chunkSize != 0) continue;
        logf(4, kWriteTag, "writing {} bytes to characteristic {}, service {}, BLE device {:016X} ...", runningCount,
             characteristicText, serviceText, request.address);
        auto result = await(found.characteristic->WriteValueWithResultAsync(writer->DetachBuffer()));
        const auto status = static_cast<int32_t>(result->Status());
        logf(4, kWriteTag, "{} bytes written to characteristic {}, service {}, BLE device {:016X}, status {}",
             runningCount, characteristicText, serviceText, request.address, status);
        if (status != static_cast<int32_t>(rt::GattCommunicationStatus::Success))
            return communicationFailureCode(status, write_result::kOtherStatus);
    }
    return write_result::kWritten;
}

}  // namespace

int32_t writeCharacteristicValue(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                                 const uint8_t* data, size_t dataLength) noexcept {
    const CharacteristicRequest request{address,   serviceUuid,         characteristicUuid,
                                        kWriteTag, ServiceChoice::Last, CharacteristicNotFound::ObtainingError};
    // This function is noexcept, so an exception from writeChunks, such as the one for missing
    // data bytes, has to end inside runWithCharacteristic; one that got out would terminate the
    // process.
    return runWithCharacteristic(
        request, "writeCharacteristic",
        "Error (exception) sending data to characteristic {}, service {}, BLE device {:016X}",
        [&](const FoundCharacteristic& found) { return writeChunks(found, request, data, dataLength); },
        [&] {
            logf(3, kWriteTag, "Write characteristic {}, service {} on BLE device {:016X}",
                 shownText(characteristicUuid), shownText(serviceUuid), address);
        });
}

}  // namespace vnb
