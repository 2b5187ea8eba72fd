// The GATT classes: session, services, characteristics, results.
#pragma once

#include "bluetooth.hpp"

namespace rt {

// Travels inside a result, apart from AsyncStatus: an operation can end as Completed and still
// yield Unreachable, so callers check both.
enum class GattCommunicationStatus : int32_t { Success = 0, Unreachable = 1, ProtocolError = 2, AccessDenied = 3 };
enum class GattSessionStatus : int32_t { Closed = 0, Active = 1 };
// Not the property bits: a characteristic with properties 18 (Read 2 + Notify 16) is subscribed to
// with Notify = 1, not 16.
enum class GattClientCharacteristicConfigurationDescriptorValue : int32_t { None = 0, Notify = 1, Indicate = 2 };

// Bit set: 1 Broadcast, 2 Read, 4 WriteWithoutResponse, 8 Write, 16 Notify,
// 32 Indicate, 64 AuthenticatedSignedWrites, 128 ExtendedProperties, ...
using GattCharacteristicProperties = uint32_t;

struct IGattSessionStatusChangedEventArgs : virtual IInspectable {
    virtual BluetoothError Error() = 0;
    virtual GattSessionStatus Status() = 0;
};

struct IGattSession : virtual IClosable {
    using StatusChangedHandler = TypedEventHandler<IGattSession, IGattSessionStatusChangedEventArgs>;
    using MaxPduSizeChangedHandler = TypedEventHandler<IGattSession, IInspectable>;

    virtual Ref<IBluetoothDeviceId> DeviceId() = 0;
    virtual bool CanMaintainConnection() = 0;
    virtual bool MaintainConnection() = 0;
    virtual void MaintainConnection(bool value) = 0;
    // An ATT write request spends 3 bytes on opcode and handle, so a size of 23 leaves 20 for the
    // value.
    virtual uint16_t MaxPduSize() = 0;
    virtual GattSessionStatus SessionStatus() = 0;

    // The handler overload returns the token that the overload below takes to end the
    // registration.
    virtual event_token SessionStatusChanged(StatusChangedHandler handler) = 0;
    virtual void SessionStatusChanged(event_token token) = 0;
    // The arguments carry no size; a handler reads the new one from the sender's MaxPduSize().
    virtual event_token MaxPduSizeChanged(MaxPduSizeChangedHandler handler) = 0;
    virtual void MaxPduSizeChanged(event_token token) = 0;
};

struct IGattSessionStatics : virtual IInspectable {
    // Completes with null when no session can be had for the id.
    virtual Ref<IAsyncOperation<Ref<IGattSession>>> FromDeviceIdAsync(const Ref<IBluetoothDeviceId>& deviceId) = 0;
};

struct IGattWriteResult : virtual IInspectable {
    virtual GattCommunicationStatus Status() = 0;
    // Boxed, so that null can stand for "no code", which a plain 0 could not express.
    virtual Ref<IReference<uint8_t>> ProtocolError() = 0;
};

struct IGattReadResult : virtual IInspectable {
    virtual GattCommunicationStatus Status() = 0;
    // A pointer from the buffer's data() is valid only while the buffer lives, so keep this
    // reference as long as the bytes are in use.
    virtual Ref<IBuffer> Value() = 0;
    virtual Ref<IReference<uint8_t>> ProtocolError() = 0;
};

struct IGattValueChangedEventArgs : virtual IInspectable {
    virtual Ref<IBuffer> CharacteristicValue() = 0;
    virtual DateTime Timestamp() = 0;
};

// Declared ahead because characteristics and services name each other.
struct IGattDeviceService;

struct IGattCharacteristic : virtual IInspectable {
    using ValueChangedHandler = TypedEventHandler<IGattCharacteristic, IGattValueChangedEventArgs>;

    virtual guid Uuid() = 0;
    virtual GattCharacteristicProperties CharacteristicProperties() = 0;
    virtual Ref<IGattDeviceService> Service() = 0;

    // Write with response: completes once the device acknowledged the value.
    virtual Ref<IAsyncOperation<Ref<IGattWriteResult>>> WriteValueWithResultAsync(const Ref<IBuffer>& value) = 0;
    virtual Ref<IAsyncOperation<Ref<IGattReadResult>>> ReadValueAsync() = 0;
    // Yields a bare status, so unlike a read or a value write it has no protocol error code to
    // report. Adding the ValueChanged handler before enabling notifications leaves no gap in which
    // a first value finds no handler.
    virtual Ref<IAsyncOperation<GattCommunicationStatus>> WriteClientCharacteristicConfigurationDescriptorAsync(
        GattClientCharacteristicConfigurationDescriptorValue value) = 0;

    virtual event_token ValueChanged(ValueChangedHandler handler) = 0;
    virtual void ValueChanged(event_token token) = 0;
};

struct IGattCharacteristicsResult : virtual IInspectable {
    virtual GattCommunicationStatus Status() = 0;
    // Indexes run from 0 to Size() - 1; GetAt throws E_BOUNDS beyond that.
    virtual Ref<IVectorView<Ref<IGattCharacteristic>>> Characteristics() = 0;
};

struct IGattDeviceService : virtual IClosable {
    virtual guid Uuid() = 0;
    virtual Ref<IBluetoothLEDevice> Device() = 0;
    virtual Ref<IAsyncOperation<Ref<IGattCharacteristicsResult>>> GetCharacteristicsAsync(
        BluetoothCacheMode cacheMode) = 0;
};

// Completes the type that bluetooth.hpp only declares: code that reads what GetGattServicesAsync
// yields needs this header too.
struct IGattDeviceServicesResult : virtual IInspectable {
    virtual GattCommunicationStatus Status() = 0;
    virtual Ref<IVectorView<Ref<IGattDeviceService>>> Services() = 0;
};

}  // namespace rt
