// Windows.Devices.Bluetooth (Windows.Foundation.UniversalApiContract 1.0; the
// preferred connection parameters and IBluetoothLEDevice6 from 13.0, Windows
// 11). Versioned interfaces are reached by QueryInterface on the device.
#pragma once

#include "windows_foundation.hpp"
#include "windows_foundation_collections.hpp"

namespace vwinrt::abi::gatt {
// Mirrors the vtables of the platform's Bluetooth device interfaces in plain C++, so that pointers
// the platform hands out can be called directly. Control starts at a statics interface, obtained
// as an activation factory, whose asynchronous calls complete with a device's default interface;
// the later device interfaces are then asked of that same object. Declaration order is the binary
// contract: a method moved, inserted or dropped makes later calls land in the wrong slot. The two
// class tags feed the signatures from which the operations' ids are derived. The forward
// declaration lets the services operation be named without its result's header.
struct GattDeviceServicesResult;
}

namespace vwinrt::abi::bluetooth {

// IUnknown and IInspectable take slots 0 to 5, so get_Id is slot 6 and the two flags are 7 and 8.
struct IBluetoothDeviceId : ::IInspectable {
    // Parsed at compile time: a misplaced dash or a bad digit fails the build, but a wrong valid
    // digit compiles and only shows when QueryInterface refuses the id.
    static constexpr iid iid = parse_iid("c17949af-57c1-4642-bcce-e6c06b20ae76");
    // The string passes to the caller, who must release it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsClassicDevice(::boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsLowEnergyDevice(::boolean* value) = 0;
};

// Numbers and spans cross boxed, as interface pointers, so that null can stand for an unset value;
// a box received from a getter must be released. Spans count 100 ns ticks: two seconds is
// 20,000,000.
struct IBluetoothSignalStrengthFilter : ::IInspectable {
    static constexpr iid iid = parse_iid("df7b7391-6bb5-4cfe-90b1-5d7324edcf7f");
    using Int16Box = foundation::IReference<int16_t>;
    using SpanBox = foundation::IReference<foundation::TimeSpan>;
    virtual HRESULT STDMETHODCALLTYPE get_InRangeThresholdInDBm(Int16Box** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_InRangeThresholdInDBm(Int16Box* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_OutOfRangeThresholdInDBm(Int16Box** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_OutOfRangeThresholdInDBm(Int16Box* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_OutOfRangeTimeout(SpanBox** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_OutOfRangeTimeout(SpanBox* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SamplingInterval(SpanBox** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SamplingInterval(SpanBox* value) = 0;
};

struct IBluetoothLEPreferredConnectionParameters : ::IInspectable {
    static constexpr iid iid = parse_iid("f2f44344-7372-5f7b-9b34-29c944f5a715");
    // Counted in units of 10 ms, unlike the intervals below.
    virtual HRESULT STDMETHODCALLTYPE get_LinkTimeout(uint16_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionLatency(uint16_t* value) = 0;
    // Counted in units of 1.25 ms, so 12 means 15 ms.
    virtual HRESULT STDMETHODCALLTYPE get_MinConnectionInterval(uint16_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxConnectionInterval(uint16_t* value) = 0;
};

// Each getter yields a ready-made preset through the class's activation factory; no instance has
// to exist first.
struct IBluetoothLEPreferredConnectionParametersStatics : ::IInspectable {
    static constexpr iid iid = parse_iid("0e3e8edc-2751-55aa-a838-8faeee818d72");
    virtual HRESULT STDMETHODCALLTYPE get_Balanced(IBluetoothLEPreferredConnectionParameters** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ThroughputOptimized(IBluetoothLEPreferredConnectionParameters** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PowerOptimized(IBluetoothLEPreferredConnectionParameters** value) = 0;
};

// Also closable (foundation::IClosable, by QueryInterface).
struct IBluetoothLEPreferredConnectionParametersRequest : ::IInspectable {
    static constexpr iid iid = parse_iid("8a375276-a528-5266-b661-cce6a5ff9739");
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
};

struct IBluetoothLEDevice : ::IInspectable {
    static constexpr iid iid = parse_iid("b5ee2f7b-4ad8-4642-ac48-80a0b500e887");
    virtual HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) = 0;
    // Left untyped because a pointer takes the same room whatever it points at; the entry still
    // has to hold its slot.
    virtual HRESULT STDMETHODCALLTYPE get_GattServices(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionStatus(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddress(uint64_t* value) = 0;
    // The id is passed by value as the platform's GUID; to_guid turns an `iid` into one.
    virtual HRESULT STDMETHODCALLTYPE GetGattService(GUID uuid, ::IInspectable** service) = 0;
    // The compiler can't check the handler here: it must point at the event's own delegate vtable,
    // with Invoke right after IUnknown's three methods. Keep the token, as it is what removal
    // takes.
    virtual HRESULT STDMETHODCALLTYPE add_NameChanged(::IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GattServicesChanged(::IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GattServicesChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(::IUnknown* handler,
                                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(EventRegistrationToken token) = 0;
};

struct IBluetoothLEDevice3 : ::IInspectable {
    static constexpr iid iid = parse_iid("aee9e493-44ac-40dc-af33-b2c13c01ca46");
    using ServicesOperation = foundation::IAsyncOperation<gatt::GattDeviceServicesResult>;
    virtual HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesAsync(ServicesOperation** operation) = 0;
    // The enumeration crosses as its int32_t value. The name differs from the call above because
    // some compilers group overloaded virtuals in the vtable, which would upset the slot order.
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesWithCacheModeAsync(int32_t cacheMode,
                                                                        ServicesOperation** operation) = 0;
};

struct IBluetoothLEDevice4 : ::IInspectable {
    static constexpr iid iid = parse_iid("2b605031-2248-4b2f-acf0-7cee36fc5870");
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothDeviceId(IBluetoothDeviceId** value) = 0;
};

// QueryInterface fails for this on systems older than the contract, so callers need a path without
// it.
struct IBluetoothLEDevice6 : ::IInspectable {
    static constexpr iid iid = parse_iid("ca7190ef-0cae-573c-a1ca-e1fc5bfc39e2");
    virtual HRESULT STDMETHODCALLTYPE GetConnectionParameters(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionPhy(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RequestPreferredConnectionParameters(IBluetoothLEPreferredConnectionParameters* parameters,
                                         IBluetoothLEPreferredConnectionParametersRequest** request) = 0;
};

// A tag, not an object: signature_of turns it into "rc(name;{default interface id})", and abi_of
// makes its values cross as IBluetoothLEDevice*.
struct BluetoothLEDevice {
    // This text is hashed into the id of IAsyncOperation over the class, so one changed letter
    // yields another id without a build error.
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.BluetoothLEDevice"};
    using default_interface = IBluetoothLEDevice;
};

struct IBluetoothLEDeviceStatics : ::IInspectable {
    static constexpr iid iid = parse_iid("c8cf1a19-f0b6-4bf0-8689-41303de2d9f4");
    virtual HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING id,
                                                  foundation::IAsyncOperation<BluetoothLEDevice>** operation) = 0;
    // The 48-bit address sits in the low bits of the integer. The operation can complete with a
    // null device, so test the result before use.
    virtual HRESULT STDMETHODCALLTYPE
    FromBluetoothAddressAsync(uint64_t address, foundation::IAsyncOperation<BluetoothLEDevice>** operation) = 0;
};

// The untyped getters keep get_ConnectionStatus at slot 12 and get_BluetoothAddress at 13.
struct IBluetoothDevice : ::IInspectable {
    static constexpr iid iid = parse_iid("2335b156-90d2-4a04-aef5-0e20b9e6b707");
    virtual HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HostName(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ClassOfDevice(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SdpRecords(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RfcommServices(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionStatus(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddress(uint64_t* value) = 0;
};

struct BluetoothDevice {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.BluetoothDevice"};
    using default_interface = IBluetoothDevice;
};

struct IBluetoothDeviceStatics : ::IInspectable {
    static constexpr iid iid = parse_iid("0991df51-57db-4725-bbd7-84f64327ec2c");
    virtual HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING id,
                                                  foundation::IAsyncOperation<BluetoothDevice>** operation) = 0;
};

}  // namespace vwinrt::abi::bluetooth
