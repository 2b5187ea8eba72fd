// Services and characteristics: attribute reads and writes are BlueZ's
// ReadValue and WriteValue (write with response), notifications StartNotify
// and the characteristic's Value changes.
#include <array>
#include <string_view>

#include "bus.hpp"
#include "errors.hpp"
#include "event_source.hpp"
#include "foundation.hpp"
#include "gatt.hpp"
#include "identifiers.hpp"

namespace vbz {
namespace {

using rt::GattCommunicationStatus;

struct FlagBit {
    std::string_view flag;
    rt::GattCharacteristicProperties bit;
};

// BlueZ's characteristic flags as the property bits; the secured forms of
// read and write are still reads and writes.
constexpr std::array<FlagBit, 16> kFlagBits{{{"broadcast", 1},
                                             {"read", 2},
                                             {"encrypt-read", 2},
                                             {"encrypt-authenticated-read", 2},
                                             {"secure-read", 2},
                                             {"write-without-response", 4},
                                             {"write", 8},
                                             {"encrypt-write", 8},
                                             {"encrypt-authenticated-write", 8},
                                             {"secure-write", 8},
                                             {"notify", 16},
                                             {"indicate", 32},
                                             {"authenticated-signed-writes", 64},
                                             {"extended-properties", 128},
                                             {"reliable-write", 256},
                                             {"writable-auxiliaries", 512}}};

// Ors together the bits of the flags found in the table: "read" and "notify" give 2 | 16 = 18. A
// flag the table does not list adds nothing, and two forms of the same access, such as "write" and
// "encrypt-write", set the one bit 8.
rt::GattCharacteristicProperties propertiesOf(const std::vector<std::string>& flags) {
    rt::GattCharacteristicProperties bits = 0;
    for (const auto& flag : flags)
        for (const auto& entry : kFlagBits)
            if (flag == entry.flag) bits |= entry.bit;
    return bits;
}

// Null means there is no ATT code to tell, which is so both on success and when the device was
// unreachable; callers tell those two apart by the status.
rt::Ref<rt::IReference<uint8_t>> boxedProtocolError(const std::optional<uint8_t>& code) {
    return code ? box(*code) : nullptr;
}

class WriteResult final : public rt::IGattWriteResult {
public:
    explicit WriteResult(AttributeFailure outcome) : outcome_(outcome) {}
    GattCommunicationStatus Status() override { return outcome_.status; }
    rt::Ref<rt::IReference<uint8_t>> ProtocolError() override { return boxedProtocolError(outcome_.protocolError); }

private:
    AttributeFailure outcome_;
};

// On a failed read the value is null, so the status has to be checked before the buffer is used.
// The same buffer object is handed out at each call of Value.
class ReadResult final : public rt::IGattReadResult {
public:
    ReadResult(AttributeFailure outcome, rt::Ref<rt::IBuffer> value) : outcome_(outcome), value_(std::move(value)) {}
    GattCommunicationStatus Status() override { return outcome_.status; }
    rt::Ref<rt::IBuffer> Value() override { return value_; }
    rt::Ref<rt::IReference<uint8_t>> ProtocolError() override { return boxedProtocolError(outcome_.protocolError); }

private:
    AttributeFailure outcome_;
    rt::Ref<rt::IBuffer> value_;
};

class ValueChangedArgs final : public rt::IGattValueChangedEventArgs {
public:
    ValueChangedArgs(Bytes value, rt::DateTime timestamp) : value_(std::move(value)), timestamp_(timestamp) {}
    // A new buffer is made from a copy at each call, so a handler that writes into its buffer does
    // not change what the next handler reads from the same arguments.
    rt::Ref<rt::IBuffer> CharacteristicValue() override { return makeBuffer(value_); }
    rt::DateTime Timestamp() override { return timestamp_; }

private:
    Bytes value_;
    rt::DateTime timestamp_;
};

rt::DateTime now() { return rt::dateTimeOf(std::chrono::system_clock::now()); }

constexpr AttributeFailure kSuccess{GattCommunicationStatus::Success, std::nullopt};

// Bus calls take their timeout in microseconds; the tree's waitUntil is given kRemoteCall as it
// stands.
std::chrono::microseconds remoteTimeout() { return std::chrono::duration_cast<std::chrono::microseconds>(kRemoteCall); }

// One characteristic object of BlueZ, known by its path. Reads, writes and notification switches
// block the calling thread until BlueZ answers or the timeout ends, and then hand out an operation
// that is already complete. It must be owned by a shared_ptr, since subscribing and raising both
// use shared_from_this. It holds its service, which holds the device, and neither points back, so
// the references form no cycle.
class Characteristic final : public rt::IGattCharacteristic, public std::enable_shared_from_this<Characteristic> {
public:
    Characteristic(std::string path, rt::guid uuid, rt::GattCharacteristicProperties properties,
                   rt::Ref<rt::IGattDeviceService> service)
        : path_(std::move(path)), uuid_(uuid), properties_(properties), service_(std::move(service)) {}
    ~Characteristic() override {
        // Needs no lock: with the last reference gone, no other method can be running, and the
        // subscription's weak pointer no longer locks.
        if (subscription_) Bus::instance().unsubscribe(subscription_);
    }

    rt::guid Uuid() override { return uuid_; }
    rt::GattCharacteristicProperties CharacteristicProperties() override { return properties_; }
    rt::Ref<rt::IGattDeviceService> Service() override { return service_; }

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattWriteResult>>> WriteValueWithResultAsync(
        const rt::Ref<rt::IBuffer>& value) override {
        const Bytes bytes = bytesOf(value);
        // "request" asks for a write the device confirms, so Success means that it answered, not
        // merely that the bytes were sent.
        const std::map<std::string, sdbus::Variant> options{{"type", sdbus::Variant(std::string("request"))}};
        AttributeFailure outcome = kSuccess;
        try {
            Bus::instance().call(
                path_, kCharacteristic, "WriteValue", [&](sdbus::MethodCall& c) { c << bytes << options; },
                remoteTimeout());
        } catch (const sdbus::Error& e) {
            // Replaces the Success set above, except for an operation in progress:
            // attributeFailure then throws, and the exception leaves this method with no operation
            // handed out.
            outcome = attributeFailure(e, AttributeAccess::Write);
        }
        return completed(rt::Ref<rt::IGattWriteResult>(std::make_shared<WriteResult>(outcome)));
    }

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattReadResult>>> ReadValueAsync() override {
        // Empty, but still sent: BlueZ's ReadValue takes a dictionary of options as its argument.
        const std::map<std::string, sdbus::Variant> options;
        try {
            auto reply = Bus::instance().call(
                path_, kCharacteristic, "ReadValue", [&](sdbus::MethodCall& c) { c << options; }, remoteTimeout());
            Bytes value;
            // Unpacked inside the try, so that a reply of another type, which sdbus reports as an
            // Error too, ends as a failed result like a refused read.
            reply >> value;
            return completed(rt::Ref<rt::IGattReadResult>(std::make_shared<ReadResult>(kSuccess, makeBuffer(value))));
        } catch (const sdbus::Error& e) {
            const auto outcome = attributeFailure(e, AttributeAccess::Read);
            return completed(rt::Ref<rt::IGattReadResult>(std::make_shared<ReadResult>(outcome, nullptr)));
        }
    }

    // BlueZ writes the configuration descriptor itself when notifications
    // are started or stopped, choosing notification or indication by the
    // characteristic's properties.
    rt::Ref<rt::IAsyncOperation<GattCommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        rt::GattClientCharacteristicConfigurationDescriptorValue value) override {
        // Any value but None starts notifications; which of the two kinds was asked for is not
        // passed on.
        const bool start = value != rt::GattClientCharacteristicConfigurationDescriptorValue::None;
        try {
            Bus::instance().call(path_, kCharacteristic, start ? "StartNotify" : "StopNotify", {}, remoteTimeout());
            return completed(GattCommunicationStatus::Success);
        } catch (const sdbus::Error& e) {
            // This operation's result is a bare status, so an ATT code found in the error is
            // dropped here.
            return completed(attributeFailure(e, AttributeAccess::Write).status);
        }
    }

    rt::event_token ValueChanged(ValueChangedHandler handler) override {
        // The handler is added before the subscription is made, so that the first change delivered
        // already finds it.
        const rt::event_token token = valueChanged_.add(std::move(handler));
        std::lock_guard lock(mutex_);
        // Zero means not subscribed yet. The check and the subscribe share one lock, so two
        // threads adding their first handlers at once still make one subscription, and each value
        // is raised once. Later handlers join the same one.
        if (!subscription_) {
            // A weak pointer, because a strong one held by the bus would keep this object alive
            // and its destructor, which unsubscribes, would never run.
            std::weak_ptr<Characteristic> weak = shared_from_this();
            subscription_ =
                Bus::instance().subscribe(Lane::Attributes, Scope::Object, path_, [weak](const Change& change) {
                    if (auto self = weak.lock()) self->onChange(change);
                });
        }
        return token;
    }

    // Removes the handler only. The bus subscription stays until the destructor, so a handler
    // added later needs no new one, and changes in between are raised to an empty list.
    void ValueChanged(rt::event_token token) override { valueChanged_.remove(token); }

private:
    // The value this change brought, not the one the tree holds now: a
    // delivery that has fallen behind still reports every value once.
    void onChange(const Change& change) {
        // Changes of other properties, such as Notifying, arrive through the same subscription and
        // are passed over here.
        if (change.path != path_ || !change.changes(kCharacteristic, "Value")) return;
        auto value = change.get<Bytes>(kCharacteristic, "Value");
        if (!value) return;
        // The time stamp is taken when the change is handled here, as the change's value comes
        // without a time of its own in this code.
        valueChanged_.raise(shared_from_this(), std::make_shared<ValueChangedArgs>(std::move(*value), now()));
    }

    std::string path_;
    rt::guid uuid_;
    rt::GattCharacteristicProperties properties_;
    rt::Ref<rt::IGattDeviceService> service_;
    std::mutex mutex_;
    uint64_t subscription_ = 0;
    EventSource<ValueChangedHandler> valueChanged_;
};

class CharacteristicsResult final : public rt::IGattCharacteristicsResult {
public:
    explicit CharacteristicsResult(std::vector<rt::Ref<rt::IGattCharacteristic>> items) : items_(std::move(items)) {}
    // Fixed, because the list is built from the tree without a call to the device that could fail.
    GattCommunicationStatus Status() override { return GattCommunicationStatus::Success; }
    rt::Ref<rt::IVectorView<rt::Ref<rt::IGattCharacteristic>>> Characteristics() override { return makeVector(items_); }

private:
    std::vector<rt::Ref<rt::IGattCharacteristic>> items_;
};

// The attributes whose `parentProperty` names `parentPath`.
std::vector<std::string> childrenOf(const std::string& interface, const std::string& parentProperty,
                                    const std::string& parentPath) {
    auto& tree = Bus::instance().tree();
    std::vector<std::string> children;
    // BlueZ names the parent in a property of the child, so children are found by going through
    // every object with the interface. An object that lacks the property compares unequal and is
    // left out. The result keeps the order of pathsWith.
    for (const auto& path : tree.pathsWith(interface))
        if (tree.get<sdbus::ObjectPath>(path, interface, parentProperty) == sdbus::ObjectPath(parentPath))
            children.push_back(path);
    return children;
}

// One GATT service of a device. It keeps no list of its characteristics; each request looks them
// up in the tree again. It must be owned by a shared_ptr, because it hands itself to the
// characteristics it makes.
class Service final : public rt::IGattDeviceService, public std::enable_shared_from_this<Service> {
public:
    Service(std::string path, rt::guid uuid, rt::Ref<rt::IBluetoothLEDevice> device)
        : path_(std::move(path)), uuid_(uuid), device_(std::move(device)) {}

    rt::guid Uuid() override { return uuid_; }
    rt::Ref<rt::IBluetoothLEDevice> Device() override { return device_; }

    rt::Ref<rt::IAsyncOperation<rt::Ref<rt::IGattCharacteristicsResult>>> GetCharacteristicsAsync(
        rt::BluetoothCacheMode) override {
        auto& tree = Bus::instance().tree();
        std::vector<rt::Ref<rt::IGattCharacteristic>> items;
        for (const auto& path : childrenOf(kCharacteristic, "Service", path_)) {
            const auto uuid = parseUuid(tree.get<std::string>(path, kCharacteristic, "UUID").value_or(""));
            // A characteristic whose UUID cannot be parsed is left out, and the rest are still
            // reported.
            if (!uuid) continue;
            const auto flags = tree.valueOr<std::vector<std::string>>(path, kCharacteristic, "Flags");
            // Each call makes new objects, so a handler added to a characteristic from one call is
            // unknown to its twin from the next. Passing shared_from_this keeps the service alive
            // for as long as one of them is held.
            items.push_back(std::make_shared<Characteristic>(path, *uuid, propertiesOf(flags), shared_from_this()));
        }
        return completed(rt::Ref<rt::IGattCharacteristicsResult>(std::make_shared<CharacteristicsResult>(items)));
    }

    // Nothing to undo: the service itself holds no subscription, and characteristics already
    // handed out stay usable.
    void Close() override {}

private:
    std::string path_;
    rt::guid uuid_;
    rt::Ref<rt::IBluetoothLEDevice> device_;
};

class ServicesResult final : public rt::IGattDeviceServicesResult {
public:
    ServicesResult(GattCommunicationStatus status, std::vector<rt::Ref<rt::IGattDeviceService>> items)
        : status_(status), items_(std::move(items)) {}
    GattCommunicationStatus Status() override { return status_; }
    rt::Ref<rt::IVectorView<rt::Ref<rt::IGattDeviceService>>> Services() override { return makeVector(items_); }

private:
    GattCommunicationStatus status_;
    std::vector<rt::Ref<rt::IGattDeviceService>> items_;
};

}  // namespace

// Blocks the calling thread for up to kRemoteCall while BlueZ resolves the services. An empty list
// with Success means the device has none that could be read; with Unreachable it means they were
// never resolved.
rt::Ref<rt::IGattDeviceServicesResult> servicesOf(const std::string& devicePath,
                                                  const rt::Ref<rt::IBluetoothLEDevice>& device) {
    auto& tree = Bus::instance().tree();
    // Both conditions read the tree afresh at each call, which lets waitUntil test the second one
    // repeatedly. A missing property counts as false, so a device that has gone is treated as not
    // connected.
    const auto connected = [&] { return tree.get<bool>(devicePath, kDevice, "Connected").value_or(false); };
    const auto resolved = [&] { return tree.get<bool>(devicePath, kDevice, "ServicesResolved").value_or(false); };
    // BlueZ resolves the services once connected; until then there is
    // nothing to report.
    if (!connected() || !tree.waitUntil(resolved, kRemoteCall))
        return std::make_shared<ServicesResult>(GattCommunicationStatus::Unreachable,
                                                std::vector<rt::Ref<rt::IGattDeviceService>>{});
    std::vector<rt::Ref<rt::IGattDeviceService>> items;
    for (const auto& path : childrenOf(kService, "Device", devicePath))
        if (auto uuid = parseUuid(tree.get<std::string>(path, kService, "UUID").value_or("")))
            items.push_back(std::make_shared<Service>(path, *uuid, device));
    return std::make_shared<ServicesResult>(GattCommunicationStatus::Success, std::move(items));
}

}  // namespace vbz
