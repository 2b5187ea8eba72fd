// Windows.Devices.Bluetooth.GenericAttributeProfile
// (Windows.Foundation.UniversalApiContract 1.0; sessions, results and the
// asynchronous service and characteristic members from 4.0).
#pragma once

#include "windows_devices_bluetooth.hpp"
#include "windows_storage_streams.hpp"

namespace vwinrt::abi::gatt {

// Declares the binary shape of the platform's GATT objects, so that C++ calls land directly in
// their vtables. A services result lists services, a service's asynchronous calls yield a
// characteristics result, and the characteristics in it are read, written and watched for changes.
// The I-prefixed structs are the interfaces called through. The structs without the prefix hold no
// data: they supply a name and a default interface or underlying type, from which the ids of the
// parameterized operations, lists and handlers are derived. Declaration order is vtable order, so
// members of an interface must not be reordered or skipped.
struct GattCommunicationStatus {
    // The name is part of the id of IAsyncOperation<GattCommunicationStatus>. WinRT describes a
    // signed enum as "enum(name;i4)" and hashes that text, so one changed letter gives an id the
    // platform does not answer to.
    static constexpr fixed_string enum_name{
        "Windows.Devices.Bluetooth.GenericAttributeProfile.GattCommunicationStatus"};
    using underlying = int32_t;
};

using ByteBox = foundation::IReference<uint8_t>;

// Both enums cross the ABI as plain int32_t. IInspectable fills vtable slots 0 to 5, so get_Error
// is slot 6 and get_Status slot 7; swapped, each would quietly return the other's number.
struct IGattSessionStatusChangedEventArgs : ::IInspectable {
    static constexpr iid iid = parse_iid("7605b72e-837f-404c-ab34-3163f39ddf32");
    virtual HRESULT STDMETHODCALLTYPE get_Error(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
};
struct GattSessionStatusChangedEventArgs {
    // WinRT describes a runtime class as "rc(name;{id of the default interface})". This text and
    // the interface's id therefore both feed the derived id of SessionStatusChangedHandler.
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.GenericAttributeProfile.GattSessionStatusChangedEventArgs"};
    using default_interface = IGattSessionStatusChangedEventArgs;
};

struct IGattSession;
struct GattSession;

struct IGattSession : ::IInspectable {
    static constexpr iid iid = parse_iid("d23b5143-e04e-4c24-999c-9c256f9856b1");
    // As with other COM out pointers, the caller receives a reference of its own and must release
    // it.
    virtual HRESULT STDMETHODCALLTYPE get_DeviceId(bluetooth::IBluetoothDeviceId** value) = 0;
    // The lower-case ::boolean is the one-byte Windows type, not the four-byte BOOL, so the callee
    // writes a single byte.
    virtual HRESULT STDMETHODCALLTYPE get_CanMaintainConnection(::boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MaintainConnection(::boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaintainConnection(::boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxPduSize(uint16_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SessionStatus(int32_t* value) = 0;
    // The handler is typed as bare IUnknown, but the object passed has to be a
    // MaxPduSizeChangedHandler, the alias below. Keep the token, as it is what
    // remove_MaxPduSizeChanged needs to find this registration.
    virtual HRESULT STDMETHODCALLTYPE add_MaxPduSizeChanged(::IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MaxPduSizeChanged(EventRegistrationToken token) = 0;
    // Takes a SessionStatusChangedHandler passed as its IUnknown base; the token pairs it with
    // remove_SessionStatusChanged.
    virtual HRESULT STDMETHODCALLTYPE add_SessionStatusChanged(::IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SessionStatusChanged(EventRegistrationToken token) = 0;
};
struct GattSession {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession"};
    using default_interface = IGattSession;
};
using SessionStatusChangedHandler = foundation::TypedEventHandler<GattSession, GattSessionStatusChangedEventArgs>;
using MaxPduSizeChangedHandler = foundation::TypedEventHandler<GattSession, object_type>;

// The interface asked of RoGetActivationFactory for the GattSession class in activation.cpp.
// Sessions come from this static call rather than from default activation.
struct IGattSessionStatics : ::IInspectable {
    static constexpr iid iid = parse_iid("2e65b95c-539f-4db7-82a8-73bdbbf73ebf");
    // Success here means only that the operation started. The session comes later from the
    // operation's GetResults, once its completed handler has been invoked.
    virtual HRESULT STDMETHODCALLTYPE FromDeviceIdAsync(bluetooth::IBluetoothDeviceId* deviceId,
                                                        foundation::IAsyncOperation<GattSession>** operation) = 0;
};

struct IGattReadResult : ::IInspectable {
    static constexpr iid iid = parse_iid("63a66f08-1aea-4c4c-a50f-97bae474b348");
    // Failure has two layers: the HRESULT says whether the getter ran, while the value says how
    // the exchange with the device went. S_OK alone does not mean that the read succeeded.
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(streams::IBuffer** value) = 0;
};
// A published COM interface cannot gain slots, so the later member lives in an interface of its
// own. It is reached by QueryInterface on the same result object, and that query fails on a
// platform whose object does not have it.
struct IGattReadResult2 : ::IInspectable {
    static constexpr iid iid = parse_iid("a10f50a0-fb43-48af-baaa-638a5c6329fe");
    // IReference is WinRT's nullable value, so a null pointer with a successful HRESULT means
    // there is no protocol error to report. Test the pointer before calling get_Value on it.
    virtual HRESULT STDMETHODCALLTYPE get_ProtocolError(ByteBox** value) = 0;
};
struct GattReadResult {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.GenericAttributeProfile.GattReadResult"};
    using default_interface = IGattReadResult;
};

struct IGattWriteResult : ::IInspectable {
    static constexpr iid iid = parse_iid("4991ddb1-cb2b-44f7-99fc-d29a2871dc9b");
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    // Part of the first interface here, so unlike for a read result no second query is needed.
    // Null again means no error byte.
    virtual HRESULT STDMETHODCALLTYPE get_ProtocolError(ByteBox** value) = 0;
};
struct GattWriteResult {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.GenericAttributeProfile.GattWriteResult"};
    using default_interface = IGattWriteResult;
};

struct IGattValueChangedEventArgs : ::IInspectable {
    static constexpr iid iid = parse_iid("d21bdb54-06e3-4ed8-a263-acfac8ba7313");
    // Hands out a buffer object, not bytes; the bytes are reached through IBufferByteAccess in
    // windows_storage_streams.hpp.
    virtual HRESULT STDMETHODCALLTYPE get_CharacteristicValue(streams::IBuffer** value) = 0;
    // Fills a struct holding one int64_t, which WinRT defines as 100-nanosecond units since the
    // start of 1601 UTC. One second is 10,000,000 units.
    virtual HRESULT STDMETHODCALLTYPE get_Timestamp(foundation::DateTime::layout* value) = 0;
};
struct GattValueChangedEventArgs {
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs"};
    using default_interface = IGattValueChangedEventArgs;
};

// Declared ahead to break a cycle: add_ValueChanged takes a ValueChangedHandler, which is built on
// GattCharacteristic, which in turn names this interface. An incomplete type is enough until the
// handler's id is computed.
struct IGattCharacteristic;
struct GattCharacteristic {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic"};
    using default_interface = IGattCharacteristic;
};
using ValueChangedHandler = foundation::TypedEventHandler<GattCharacteristic, GattValueChangedEventArgs>;

struct IGattCharacteristic : ::IInspectable {
    static constexpr iid iid = parse_iid("59cb50c1-5934-4f68-a198-eb864fa44e6b");
    // The list comes back as plain IInspectable, so a caller needs a query for the real interface.
    // The slot must stay even if uncalled, because the later ones count from it: this is slot 6,
    // which puts ReadValueAsync at slot 14.
    virtual HRESULT STDMETHODCALLTYPE GetDescriptors(GUID uuid, ::IInspectable** value) = 0;
    // A set of flags, hence unsigned where the other enums are int32_t. Several bits may be set at
    // once, so test with a mask and not with equality.
    virtual HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(uint32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProtectionLevel(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProtectionLevel(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AttributeHandle(uint16_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PresentationFormats(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadValueAsync(foundation::IAsyncOperation<GattReadResult>** operation) = 0;
    // WinRT gives overloads distinct names at the ABI; this is the ReadValueAsync overload that
    // takes a cache mode, in a slot of its own.
    virtual HRESULT STDMETHODCALLTYPE
    ReadValueWithCacheModeAsync(int32_t cacheMode, foundation::IAsyncOperation<GattReadResult>** operation) = 0;
    // The result type is an enum, so GetResults fills in a number rather than an object. It
    // carries no protocol error; WriteValueWithResultAsync in IGattCharacteristic3 does.
    virtual HRESULT STDMETHODCALLTYPE
    WriteValueAsync(streams::IBuffer* value, foundation::IAsyncOperation<GattCommunicationStatus>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteValueWithOptionAsync(
        streams::IBuffer* value, int32_t option, foundation::IAsyncOperation<GattCommunicationStatus>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    ReadClientCharacteristicConfigurationDescriptorAsync(::IInspectable** operation) = 0;
    // Writes the setting on the device that turns notifications or indications on or off.
    // Receiving values takes both this write and a handler added with add_ValueChanged.
    virtual HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorAsync(
        int32_t value, foundation::IAsyncOperation<GattCommunicationStatus>** operation) = 0;
    // Here the handler has its exact type, so the compiler rejects a handler for another event.
    virtual HRESULT STDMETHODCALLTYPE add_ValueChanged(ValueChangedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ValueChanged(EventRegistrationToken token) = 0;
};

// Declared ahead because IGattCharacteristic2 leads back to the service, while the service's
// results in turn list characteristics.
struct IGattDeviceService;
struct GattDeviceService {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceService"};
    using default_interface = IGattDeviceService;
};

struct IGattCharacteristic2 : ::IInspectable {
    static constexpr iid iid = parse_iid("ae1ab578-ec06-4764-b780-9835a1d35d6e");
    virtual HRESULT STDMETHODCALLTYPE get_Service(IGattDeviceService** value) = 0;
};

// Reached by QueryInterface from a characteristic. A declaration may stop before the platform's
// last member, but may not leave a gap before one that is used.
struct IGattCharacteristic3 : ::IInspectable {
    static constexpr iid iid = parse_iid("3f3c663e-93d4-406b-b817-db81f8ed53b3");
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsAsync(::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsWithCacheModeAsync(int32_t cacheMode,
                                                                       ::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidAsync(GUID uuid, ::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidWithCacheModeAsync(GUID uuid, int32_t cacheMode,
                                                                              ::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    WriteValueWithResultAsync(streams::IBuffer* value, foundation::IAsyncOperation<GattWriteResult>** operation) = 0;
};

using CharacteristicList = collections::IVectorView<GattCharacteristic>;

// The status, the optional protocol error and the list are separate getters on one finished
// result. Read the status first, since an empty list by itself does not tell a failure from a
// service without characteristics.
struct IGattCharacteristicsResult : ::IInspectable {
    static constexpr iid iid = parse_iid("1194945c-b257-4f3e-9db7-f68bc9a9aef2");
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProtocolError(ByteBox** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Characteristics(CharacteristicList** value) = 0;
};
struct GattCharacteristicsResult {
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult"};
    using default_interface = IGattCharacteristicsResult;
};

struct IGattDeviceService : ::IInspectable {
    static constexpr iid iid = parse_iid("ac7b7c05-b33c-47cf-990f-6b8f5577df71");
    virtual HRESULT STDMETHODCALLTYPE GetCharacteristics(GUID uuid, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIncludedServices(GUID uuid, ::IInspectable** value) = 0;
    // The id is a string here, while IGattSession's member of the same name returns an object. The
    // caller owns the HSTRING and frees it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uuid(GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AttributeHandle(uint16_t* value) = 0;
};

struct IGattDeviceService2 : ::IInspectable {
    static constexpr iid iid = parse_iid("fc54520b-0b0d-4708-bae0-9ffd9489bc59");
    virtual HRESULT STDMETHODCALLTYPE get_Device(bluetooth::IBluetoothLEDevice** value) = 0;
};

// The asynchronous way to the characteristics, found by QueryInterface from IGattDeviceService.
// Its operations complete with an IGattCharacteristicsResult, where GetCharacteristics returns its
// list directly.
struct IGattDeviceService3 : ::IInspectable {
    static constexpr iid iid = parse_iid("b293a950-0c53-437c-a9b3-5c3210c6e569");
    using CharacteristicsOperation = foundation::IAsyncOperation<GattCharacteristicsResult>;
    virtual HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Session(IGattSession** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SharingMode(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenAsync(int32_t sharingMode, ::IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCharacteristicsAsync(CharacteristicsOperation** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCharacteristicsWithCacheModeAsync(int32_t cacheMode,
                                                                           CharacteristicsOperation** operation) = 0;
};

using ServiceList = collections::IVectorView<GattDeviceService>;

// Has the same three-getter layout as IGattCharacteristicsResult but a different id and element
// type, so the two cannot stand in for each other.
struct IGattDeviceServicesResult : ::IInspectable {
    static constexpr iid iid = parse_iid("171dd3ee-016d-419d-838a-576cf475a3d8");
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProtocolError(ByteBox** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Services(ServiceList** value) = 0;
};
struct GattDeviceServicesResult {
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult"};
    using default_interface = IGattDeviceServicesResult;
};

}  // namespace vwinrt::abi::gatt
