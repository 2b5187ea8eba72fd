// Windows.Devices.Bluetooth.Advertisement
// (Windows.Foundation.UniversalApiContract 1.0): the watcher, what it
// receives, and the advertisement's data.
#pragma once

#include "windows_devices_bluetooth.hpp"
#include "windows_storage_streams.hpp"

namespace vwinrt::abi::advertisement {

// Each getter is followed by its setter, and that interleaving is the slot order, so the pairs
// cannot be regrouped.
struct IBluetoothLEAdvertisementDataSection : ::IInspectable {
    static constexpr iid iid = parse_iid("d7213314-3a43-40f9-b6f0-92bfefc34ae3");
    virtual HRESULT STDMETHODCALLTYPE get_DataType(uint8_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DataType(uint8_t value) = 0;
    // Yields a buffer object rather than bytes; the caller holds a reference to it and releases it
    // when done with the contents.
    virtual HRESULT STDMETHODCALLTYPE get_Data(streams::IBuffer** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Data(streams::IBuffer* value) = 0;
};
// Lets SectionList name the class as its element type: the vector's id is derived from this name
// and the interface's id, and the elements cross as IBluetoothLEAdvertisementDataSection pointers.
struct BluetoothLEAdvertisementDataSection {
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementDataSection"};
    using default_interface = IBluetoothLEAdvertisementDataSection;
};

// The advertisement's lists are writable vectors; only their reading members
// are called.
using UuidList = collections::IVector<iid>;
using SectionList = collections::IVector<BluetoothLEAdvertisementDataSection>;

// The lists have no setters, as they are changed through the vector itself. Slots typed as
// IInspectable must stay even where nobody calls them, because they fix the position of those that
// follow.
struct IBluetoothLEAdvertisement : ::IInspectable {
    static constexpr iid iid = parse_iid("066fb2b7-33d1-4e7d-8367-cf81d0f79653");
    virtual HRESULT STDMETHODCALLTYPE get_Flags(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Flags(::IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LocalName(HSTRING value) = 0;
    // The element type is the library's own iid, whose signature is "g16" and which crosses as the
    // platform's GUID.
    virtual HRESULT STDMETHODCALLTYPE get_ServiceUuids(UuidList** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ManufacturerData(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DataSections(SectionList** value) = 0;
};

struct IBluetoothLEAdvertisementReceivedEventArgs : ::IInspectable {
    static constexpr iid iid = parse_iid("27987ddf-e596-41be-8d43-9e6731d4a913");
    // Signed, since received strengths in dBm are normally negative, for example -60.
    virtual HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(int16_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddress(uint64_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AdvertisementType(int32_t* value) = 0;
    // DateTime is a tag, so the value crosses as its layout structure, written into the caller's
    // storage; there is nothing to release. It counts 100-nanosecond ticks from the start of 1601,
    // UTC.
    virtual HRESULT STDMETHODCALLTYPE get_Timestamp(foundation::DateTime::layout* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Advertisement(IBluetoothLEAdvertisement** value) = 0;
};
// Second type argument of ReceivedHandler, so this name and the default interface's id both enter
// the id a received handler must answer to.
struct BluetoothLEAdvertisementReceivedEventArgs {
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs"};
    using default_interface = IBluetoothLEAdvertisementReceivedEventArgs;
};

struct IBluetoothLEAdvertisementWatcherStoppedEventArgs : ::IInspectable {
    static constexpr iid iid = parse_iid("dd40f84d-e7b9-43e3-9c04-0685d085fd8c");
    // The reason for stopping, as the number of a BluetoothError enumerator; it is a separate
    // value from the HRESULT, which only tells whether reading it worked.
    virtual HRESULT STDMETHODCALLTYPE get_Error(int32_t* value) = 0;
};
// Distinguishes StoppedHandler from ReceivedHandler: the sender is the same, so the different
// argument class is what gives the two delegates different ids.
struct BluetoothLEAdvertisementWatcherStoppedEventArgs {
    static constexpr fixed_string class_name{
        "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs"};
    using default_interface = IBluetoothLEAdvertisementWatcherStoppedEventArgs;
};

// Breaks a cycle: the class tag names this interface, the handler types name the tag, and the
// interface's add_ methods take the handler types. The tag's signature reads the interface's id,
// so it can be evaluated only after the full definition below.
struct IBluetoothLEAdvertisementWatcher;
struct BluetoothLEAdvertisementWatcher {
    static constexpr fixed_string class_name{"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher"};
    using default_interface = IBluetoothLEAdvertisementWatcher;
};
using ReceivedHandler =
    foundation::TypedEventHandler<BluetoothLEAdvertisementWatcher, BluetoothLEAdvertisementReceivedEventArgs>;
using StoppedHandler =
    foundation::TypedEventHandler<BluetoothLEAdvertisementWatcher, BluetoothLEAdvertisementWatcherStoppedEventArgs>;

// Settings, control and events of one watcher. The usual order is to set the mode and filters, add
// the handlers, and then call Start, so that neither an early advertisement nor an early stop is
// missed.
struct IBluetoothLEAdvertisementWatcher : ::IInspectable {
    static constexpr iid iid = parse_iid("a6ac336f-f3d3-4297-8d6c-c81ea6623f40");
    // The limits are plain structures filled in by the call, unlike the boxed times of the signal
    // strength filter, which can be unset.
    virtual HRESULT STDMETHODCALLTYPE get_MinSamplingInterval(foundation::TimeSpan::layout* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxSamplingInterval(foundation::TimeSpan::layout* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinOutOfRangeTimeout(foundation::TimeSpan::layout* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxOutOfRangeTimeout(foundation::TimeSpan::layout* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ScanningMode(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScanningMode(int32_t value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SignalStrengthFilter(bluetooth::IBluetoothSignalStrengthFilter** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SignalStrengthFilter(bluetooth::IBluetoothSignalStrengthFilter* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AdvertisementFilter(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdvertisementFilter(::IInspectable* value) = 0;
    // Success means only that the request was accepted. A scan that ends later, for instance
    // because the radio is switched off, is reported through the Stopped event and its error
    // value.
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // The handler must answer QueryInterface for the id derived from ReceivedHandler's signature.
    // It can be called on a thread other than the one that added it, so state it shares needs
    // synchronising.
    virtual HRESULT STDMETHODCALLTYPE add_Received(ReceivedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Received(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Stopped(StoppedHandler* handler, EventRegistrationToken* token) = 0;
    // Takes the token from add_Stopped; tokens belong to their own event, so one from add_Received
    // is not valid here.
    virtual HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) = 0;
};

}  // namespace vwinrt::abi::advertisement
