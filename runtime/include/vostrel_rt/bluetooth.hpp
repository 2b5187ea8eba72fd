// Bluetooth enumerations, the signal-strength filter and the device classes.
#pragma once

#include "async.hpp"

namespace rt {

enum class BluetoothError : int32_t {
    Success = 0,
    RadioNotAvailable = 1,
    ResourceInUse = 2,
    DeviceNotConnected = 3,
    OtherError = 4,
    DisabledByPolicy = 5,
    NotSupported = 6,
    DisabledByUser = 7,
    ConsentRequired = 8,
    TransportNotSupported = 9,
};

enum class BluetoothCacheMode : int32_t { Cached = 0, Uncached = 1 };

struct IBluetoothSignalStrengthFilter : virtual IInspectable {
    virtual Ref<IReference<int16_t>> InRangeThresholdInDBm() = 0;
    virtual void InRangeThresholdInDBm(const Ref<IReference<int16_t>>& value) = 0;
    virtual Ref<IReference<int16_t>> OutOfRangeThresholdInDBm() = 0;
    virtual void OutOfRangeThresholdInDBm(const Ref<IReference<int16_t>>& value) = 0;
    virtual Ref<IReference<TimeSpan>> OutOfRangeTimeout() = 0;
    virtual void OutOfRangeTimeout(const Ref<IReference<TimeSpan>>& value) = 0;
    virtual Ref<IReference<TimeSpan>> SamplingInterval() = 0;
    virtual void SamplingInterval(const Ref<IReference<TimeSpan>>& value) = 0;
};

struct IBluetoothDeviceId : virtual IInspectable {
    virtual hstring Id() = 0;
};

struct IBluetoothLEPreferredConnectionParameters : virtual IInspectable {};

struct IBluetoothLEPreferredConnectionParametersStatics : virtual IInspectable {
    virtual Ref<IBluetoothLEPreferredConnectionParameters> ThroughputOptimized() = 0;
    virtual Ref<IBluetoothLEPreferredConnectionParameters> Balanced() = 0;
    virtual Ref<IBluetoothLEPreferredConnectionParameters> PowerOptimized() = 0;
};

enum class BluetoothLEPreferredConnectionParametersRequestStatus : int32_t {
    Unspecified = 0,
    Success = 1,
    DeviceNotAvailable = 2,
    AccessDenied = 3,
};

// Kept by the caller for as long as the preferred parameters should apply.
struct IBluetoothLEPreferredConnectionParametersRequest : virtual IClosable {
    virtual BluetoothLEPreferredConnectionParametersRequestStatus Status() = 0;
};

struct IGattDeviceServicesResult;

struct IBluetoothLEDevice : virtual IClosable {
    virtual uint64_t BluetoothAddress() = 0;
    virtual hstring DeviceId() = 0;
    virtual Ref<IBluetoothDeviceId> BluetoothDeviceId() = 0;  // may be null
    virtual Ref<IBluetoothLEPreferredConnectionParametersRequest> RequestPreferredConnectionParameters(
        const Ref<IBluetoothLEPreferredConnectionParameters>& parameters) = 0;
    virtual Ref<IAsyncOperation<Ref<IGattDeviceServicesResult>>> GetGattServicesAsync(BluetoothCacheMode cacheMode) = 0;
};

struct IBluetoothLEDeviceStatics : virtual IInspectable {
    // Completes with null when no device is known for the address.
    virtual Ref<IAsyncOperation<Ref<IBluetoothLEDevice>>> FromBluetoothAddressAsync(uint64_t address) = 0;
};

// The classic device class; the library uses it only to map a device id back
// to an address.
struct IBluetoothDevice : virtual IClosable {
    virtual uint64_t BluetoothAddress() = 0;
};

struct IBluetoothDeviceStatics : virtual IInspectable {
    // Completes with null when no device has the id.
    virtual Ref<IAsyncOperation<Ref<IBluetoothDevice>>> FromIdAsync(const hstring& deviceId) = 0;
};

}  // namespace rt
