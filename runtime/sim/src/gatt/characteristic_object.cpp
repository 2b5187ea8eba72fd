#include "gatt/characteristic_object.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/async_operation.hpp"
#include "core/faults.hpp"
#include "core/values.hpp"

namespace sim {
namespace {

// Named arrays are needed because a template argument of this kind must refer to an object with
// static storage and may not be a string literal.
inline constexpr char kWriteResultClass[] = "GattWriteResult";
inline constexpr char kReadResultClass[] = "GattReadResult";
inline constexpr char kValueChangedArgsClass[] = "GattValueChangedEventArgs";

// The ATT error a device reports with ProtocolError (here: "unlikely error").
constexpr uint8_t kAttUnlikelyError = 0x0E;

// Null for Success and Unreachable alike: an ATT code exists only when the device itself answered
// with an error.
rt::Ref<rt::IReference<uint8_t>> protocolErrorFor(int32_t status) {
    if (status != static_cast<int32_t>(rt::GattCommunicationStatus::ProtocolError)) return nullptr;
    return box<uint8_t>(kAttUnlikelyError);
}

class WriteResult final : public rt::IGattWriteResult, Tracked<kWriteResultClass> {
public:
    explicit WriteResult(int32_t status) : status_(status) {}
    rt::GattCommunicationStatus Status() override {
        enter("GattWriteResult.Status");
        return static_cast<rt::GattCommunicationStatus>(status_);
    }
    rt::Ref<rt::IReference<uint8_t>> ProtocolError() override { return protocolErrorFor(status_); }

private:
    int32_t status_;
};

class ReadResult final : public rt::IGattReadResult, Tracked<kReadResultClass> {
public:
    ReadResult(int32_t status, rt::Ref<rt::IBuffer> value) : status_(status), value_(std::move(value)) {}
    rt::GattCommunicationStatus Status() override {
        enter("GattReadResult.Status");
        return static_cast<rt::GattCommunicationStatus>(status_);
    }
    rt::Ref<rt::IBuffer> Value() override {
        enter("GattReadResult.Value");
        return value_;
    }
    rt::Ref<rt::IReference<uint8_t>> ProtocolError() override { return protocolErrorFor(status_); }

private:
    int32_t status_;
    rt::Ref<rt::IBuffer> value_;
};

class ValueChangedArgs final : public rt::IGattValueChangedEventArgs, Tracked<kValueChangedArgsClass> {
public:
    explicit ValueChangedArgs(std::vector<uint8_t> value)
        : value_(makeBuffer(std::move(value))), timestamp_(rt::dateTimeOf(std::chrono::system_clock::now())) {}
    rt::Ref<rt::IBuffer> CharacteristicValue() override {
        enter("GattValueChangedEventArgs.CharacteristicValue");
        return value_;
    }
    rt::DateTime Timestamp() override { return timestamp_; }

private:
    rt::Ref<rt::IBuffer> value_;
    rt::DateTime timestamp_;
};

// Two upper-case digits per byte with no separator: the bytes 0x01 and 0xAB give "01AB", and no
// bytes give an empty string.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) fmt::format_to(std::back_inserter(text), "{:02X}", b);
    return text;
}

std::string describe(const CharacteristicState& state) {
    char uuid[40] = {};  // zero-terminated whatever format_to_n wrote
    const auto& g = state.uuid();
    // Groups of 8, 4, 4, 4 and 12 digits with four dashes make 36 characters, so the text fits the
    // array and leaves zeros after it.
    fmt::format_to_n(uuid, sizeof uuid, "{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                     g.Data4[6], g.Data4[7]);
    return fmt::format("address={:016X} characteristic={:.36}", state.deviceAddress(), uuid);
}

}  // namespace

rt::Ref<rt::IGattValueChangedEventArgs> makeValueChangedArgs(std::vector<uint8_t> value) {
    return std::make_shared<ValueChangedArgs>(std::move(value));
}

rt::guid CharacteristicObject::Uuid() {
    enter("GattCharacteristic.Uuid");
    return state_->uuid();
}

rt::GattCharacteristicProperties CharacteristicObject::CharacteristicProperties() {
    enter("GattCharacteristic.CharacteristicProperties");
    return state_->properties();
}

rt::Ref<rt::IGattDeviceService> CharacteristicObject::Service() {
    enter("GattCharacteristic.Service");
    return service_.lock();  // null once the service object is gone
}

rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattWriteResult>>> CharacteristicObject::WriteValueWithResultAsync(
    const rt::Ref<rt::IBuffer>& value) {
    // The platform takes the bytes when the call is made.
    std::vector<uint8_t> bytes = bytesOf(value);
    // Built in a statement of its own because the lambda below moves bytes away, and the order in
    // which call arguments are evaluated is unspecified.
    std::string detail = describe(*state_) + " bytes=" + hexBytes(bytes);
    return startAsync<rt::Ref<rt::IGattWriteResult>>(
        "GattCharacteristic.WriteValueWithResultAsync", std::move(detail),
        [state = state_, bytes = std::move(bytes)]() mutable -> rt::Ref<rt::IGattWriteResult> {
            // Moving the bytes out empties the lambda's copy, so this body has the real data for
            // one run only.
            return std::make_shared<WriteResult>(state->answerWrite(std::move(bytes)));
        },
        state_->latency());
}

rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>> CharacteristicObject::ReadValueAsync() {
    return startAsync<rt::Ref<rt::IGattReadResult>>(
        "GattCharacteristic.ReadValueAsync", describe(*state_),
        [state = state_]() -> rt::Ref<rt::IGattReadResult> {
            auto [status, value] = state->answerRead();
            // A failed read carries no value and Value() then answers null; a successful read of
            // an empty characteristic still gets a buffer, made from zero bytes.
            return std::make_shared<ReadResult>(status, value ? makeBuffer(std::move(*value)) : nullptr);
        },
        state_->latency());
}

rt::Ref<rt::IAsyncOperation<rt::GattCommunicationStatus>>
CharacteristicObject::WriteClientCharacteristicConfigurationDescriptorAsync(
    rt::GattClientCharacteristicConfigurationDescriptorValue value) {
    auto descriptorValue = static_cast<int32_t>(value);
    return startAsync<rt::GattCommunicationStatus>(
        "GattCharacteristic.WriteClientCharacteristicConfigurationDescriptorAsync",
        describe(*state_) + " value=" + std::to_string(descriptorValue),
        [state = state_, descriptorValue] {
            return static_cast<rt::GattCommunicationStatus>(state->answerDescriptorWrite(descriptorValue));
        },
        state_->latency());
}

rt::event_token CharacteristicObject::ValueChanged(ValueChangedHandler handler) {
    enter("GattCharacteristic.add_ValueChanged", describe(*state_));
    auto token = valueChanged_.add(std::move(handler));
    // The state collects tokens from all the objects in front of it, so its handler count spans
    // discoveries, while delivery uses the list of each object.
    state_->handlerAdded(token);
    return token;
}

void CharacteristicObject::ValueChanged(rt::event_token token) {
    enter("GattCharacteristic.remove_ValueChanged", describe(*state_) + " token=" + std::to_string(token));
    valueChanged_.remove(token);
    state_->handlerRemoved(token);
}

void CharacteristicObject::deliver(const rt::Ref<rt::IGattValueChangedEventArgs>& args) {
    if (valueChanged_.size() == 0) return;
    valueChanged_.invoke(shared_from_this(), args);
}

rt::Ref<rt::IGattCharacteristic> makeCharacteristicObject(const std::shared_ptr<CharacteristicState>& state,
                                                          const std::weak_ptr<rt::IGattDeviceService>& service) {
    auto object = std::make_shared<CharacteristicObject>(state, service);
    // Attached after make_shared because the state keeps a weak reference to the finished object;
    // before this line notifications pass it by.
    state->attach(object);
    return object;
}

}  // namespace sim
