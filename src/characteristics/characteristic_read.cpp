// Reading a characteristic's value into the host's buffer.
#include <cstring>

#include "characteristics/characteristic_io.hpp"
#include "characteristics/characteristic_lookup.hpp"
#include "frame/result_codes.hpp"
#include "frame/runtime_calls.hpp"

namespace vnb {
namespace {

constexpr const char* kReadTag = "NATIVE:readCharacteristic";
constexpr rt::GattCharacteristicProperties kReadOnly = 2;
namespace read_result = result::readCharacteristic;

int32_t readInto(const FoundCharacteristic& found, const CharacteristicRequest& request, size_t bufferSize,
                 uint8_t* buffer, size_t* receivedLength) {
    const char* characteristicText = shownText(request.characteristicUuid);
    const char* serviceText = shownText(request.serviceUuid);
    if (found.characteristic->CharacteristicProperties() != kReadOnly) {
        logf(1, kReadTag, "Characteristic {} is not readable on service {} for BLE device {:016X}", characteristicText,
             serviceText, request.address);
        return read_result::kNotReadable;
    }
    auto result = await(found.characteristic->ReadValueAsync());
    const auto status = static_cast<int32_t>(result->Status());
    if (status != static_cast<int32_t>(rt::GattCommunicationStatus::Success)) {
        const int32_t code = communicationFailureCode(status, read_result::kOtherStatus);
        if (code == read_result::kOtherStatus) {
            logf(1, kReadTag, "Error {} reading characteristic {} on service {} from BLE device {:016X}", status,
                 characteristicText, serviceText, request.address);
        }
        return code;
    }
    const rt::Ref<rt::IBuffer> value = result->Value();
    const uint32_t length = value ? value->Length() : 0;
    // A null buffer or length pointer is outside the contract; it is treated
    // as room for nothing, so nothing is written through it.
    const size_t room = buffer && receivedLength ? bufferSize : 0;
    if (length > room || (length == 0 && !receivedLength)) {
        logf(1, kReadTag, "Received data have a length of {}, provided buffer has only {}", length, bufferSize);
        return read_result::kBufferTooSmall;
    }
    if (length > 0) std::memcpy(buffer, value->data(), length);
    *receivedLength = length;
    logf(2, kReadTag, "Read data from characteristic {}, service {}, BLE device {:016X} (length: {})",
         characteristicText, serviceText, request.address, *receivedLength);
    return read_result::kRead;
}

}  // namespace

int32_t readCharacteristicValue(BleAddress address, const char* serviceUuid, const char* characteristicUuid,
                                size_t bufferSize, uint8_t* buffer, size_t* receivedLength) noexcept {
    const CharacteristicRequest request{address,  serviceUuid,         characteristicUuid,
                                        kReadTag, ServiceChoice::Last, CharacteristicNotFound::ObtainingError};
    // The lambda holds references to this call's locals and parameters, so it may run only before
    // this function returns.
    return runWithCharacteristic(
        request, "readCharacteristic",
        "Error (exception) reading data from characteristic {}, service {}, BLE device {:016X}",
        [&](const FoundCharacteristic& found) { return readInto(found, request, bufferSize, buffer, receivedLength); });
}

}  // namespace vnb
