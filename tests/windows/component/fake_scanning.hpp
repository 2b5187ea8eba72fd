// The scripted world's scanning: boxed values, the signal-strength filter,
// and a watcher that, once started, delivers the one advertiser's
// advertisement and, once stopped, its stop.
#pragma once

#include <winstring.h>

#include <cstring>
#include <string_view>

#include "abi/windows_devices_bluetooth_advertisement.hpp"
#include "fake_platform.hpp"
#include "scripted_world.h"
#include "world_state.hpp"

namespace fakes {

// The length is passed in wide characters, not bytes, so the view needs no closing zero.
// WindowsCreateString copies the text, so the view may end after the call, and the caller owns the
// resulting HSTRING. Empty text gives a null HSTRING and still succeeds.
inline HRESULT make_hstring(std::wstring_view text, HSTRING* out) {
    return WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), out);
}

// The bytes of a string literal, without its closing zero.
template <size_t N>
bytes literal_bytes(const char (&text)[N]) {
    // N counts the closing zero, so "abc" has N = 4 and yields 3 bytes. Zeros inside the literal
    // are kept, which a strlen-based length would cut off.
    return bytes(text, text + N - 1);
}

inline GUID world_guid(std::string_view text) { return to_guid(parse_iid(text)); }

using Int16Box = foundation::IReference<int16_t>;
using SpanBox = foundation::IReference<foundation::TimeSpan>;

// Serves as both the statics and the activation factory of the boxing class. Only the two box
// types that the signal-strength filter's setters take can be made: int16 for the thresholds and
// TimeSpan for the durations. A library that starts boxing another type gets E_NOTIMPL until its
// method is filled in here.
class fake_property_values final
    : public com_object<foundation::IPropertyValueStatics, foundation::IActivationFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInt16(int16_t v, ::IInspectable** value) override {
        *value = new fake_box<int16_t>(v);
        return S_OK;
    }
    // The value arrives as the plain ABI struct, while the box is made for the TimeSpan type that
    // SpanBox names, so the filter's setters can take it.
    HRESULT STDMETHODCALLTYPE CreateTimeSpan(foundation::TimeSpan::layout v, ::IInspectable** value) override {
        *value = new fake_box<foundation::TimeSpan>(v);
        return S_OK;
    }
    // From here on the out parameter is left untouched, so callers must go by the HRESULT and not
    // by the pointer.
    HRESULT STDMETHODCALLTYPE CreateEmpty(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateUInt8(uint8_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateUInt16(uint16_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateInt32(int32_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateUInt32(uint32_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateInt64(int64_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateUInt64(uint64_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSingle(float, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDouble(double, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateChar16(wchar_t, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateBoolean(::boolean, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateString(HSTRING, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateInspectable(::IInspectable*, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateGuid(GUID, ::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDateTime(foundation::DateTime::layout, ::IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable**) override { return E_NOTIMPL; }
};

// Records what it is given (the values only: the filter is read once, when
// the watcher takes it).
class fake_signal_filter final : public com_object<bluetooth::IBluetoothSignalStrengthFilter> {
public:
    HRESULT STDMETHODCALLTYPE put_InRangeThresholdInDBm(Int16Box* value) override {
        in_range_ = unbox<int16_t>(value, 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_OutOfRangeThresholdInDBm(Int16Box* value) override {
        out_of_range_ = unbox<int16_t>(value, 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_SamplingInterval(SpanBox* value) override {
        // The fallback of -1 ticks equals the member's initial value, so both stand for no
        // interval.
        sampling_ticks_ = unbox<foundation::TimeSpan>(value, {-1}).Duration;
        return S_OK;
    }
    // Accepted so that the library's setup goes on, but the value is dropped: no report can show
    // it.
    HRESULT STDMETHODCALLTYPE put_OutOfRangeTimeout(SpanBox*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_InRangeThresholdInDBm(Int16Box**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_OutOfRangeThresholdInDBm(Int16Box**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_OutOfRangeTimeout(SpanBox**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SamplingInterval(SpanBox**) override { return E_NOTIMPL; }

    // Copies the settings into the shared record, from which the test host's report is answered.
    // It is const because it changes only that record, not the filter. Values set on the filter
    // after this call do not reach the record.
    void record_settings() const {
        record.in_range_dbm = in_range_;
        record.out_of_range_dbm = out_of_range_;
        // A TimeSpan counts ticks of 100 ns, 10,000 to the millisecond: 1,000,000 ticks are
        // recorded as 100. Integer division cuts towards zero, so the unset -1 is recorded as 0,
        // not as -1.
        record.sampling_ms = static_cast<int32_t>(sampling_ticks_ / 10'000);
    }

private:
    int16_t in_range_ = 0, out_of_range_ = 0;
    int64_t sampling_ticks_ = -1;
};

// One typed record of the advertisement. Its type and bytes are fixed at construction, since both
// setters refuse.
class fake_data_section final : public com_object<advertisement::IBluetoothLEAdvertisementDataSection> {
public:
    fake_data_section(uint8_t type, bytes data) : type_(type), data_(std::move(data)) {}
    HRESULT STDMETHODCALLTYPE get_DataType(uint8_t* value) override {
        *value = type_;
        return S_OK;
    }
    // Each call makes a new buffer object, and the caller owns the reference it gets.
    HRESULT STDMETHODCALLTYPE get_Data(streams::IBuffer** value) override {
        *value = new fake_buffer(data_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DataType(uint8_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Data(streams::IBuffer*) override { return E_NOTIMPL; }

private:
    uint8_t type_;
    bytes data_;
};

// Holds no state: each getter builds its answer afresh from the world's constants, so two
// advertisements are always equal in content though they are separate objects.
class fake_advertisement final : public com_object<advertisement::IBluetoothLEAdvertisement> {
public:
    // Joining L"" to the macro makes the whole literal wide, so one narrow definition serves here,
    // in the name section below and in the C host. The macro must therefore stay a string literal.
    HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING* value) override { return make_hstring(L"" VNB_WORLD_NAME, value); }
    // The order matters: the host compares the library's text and its packed record with the
    // service first and the second UUID after it.
    HRESULT STDMETHODCALLTYPE get_ServiceUuids(advertisement::UuidList** value) override {
        *value = new fake_vector<vwinrt::abi::iid>({world_guid(VNB_WORLD_SERVICE), world_guid(VNB_WORLD_SECOND_UUID)});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DataSections(advertisement::SectionList** value) override {
        using section = advertisement::IBluetoothLEAdvertisementDataSection;
        // The raw pointers are kept in an array so that the creating references can be given up
        // once the vector has been built. The order, flags, name, manufacturer, is the one the
        // host's expected record lists.
        section* sections[] = {
            new fake_data_section(VNB_WORLD_FLAGS_TYPE, literal_bytes(VNB_WORLD_FLAGS)),
            new fake_data_section(VNB_WORLD_NAME_TYPE, literal_bytes(VNB_WORLD_NAME)),
            new fake_data_section(VNB_WORLD_MANUFACTURER_TYPE, literal_bytes(VNB_WORLD_MANUFACTURER))};
        *value = new fake_vector<advertisement::BluetoothLEAdvertisementDataSection>(
            {sections[0], sections[1], sections[2]});
        // The vector holds its own references by now; without this release each call would leak
        // three sections.
        for (auto* made : sections) made->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Flags(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Flags(::IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalName(HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ManufacturerData(::IInspectable**) override { return E_NOTIMPL; }
};

// What a Received handler is given. Every advertisement carries the same address and signal
// strength, so repeats within one scan differ in nothing.
class fake_received_args final : public com_object<advertisement::IBluetoothLEAdvertisementReceivedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(int16_t* value) override {
        *value = VNB_WORLD_RSSI;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(uint64_t* value) override {
        *value = VNB_WORLD_ADDRESS;
        return S_OK;
    }
    // 0 is ConnectableUndirected in the platform's enumeration.
    HRESULT STDMETHODCALLTYPE get_AdvertisementType(int32_t* value) override {
        *value = 0;
        return S_OK;
    }
    // Zero ticks is the start of 1601 in the platform's calendar: a constant, so nothing in the
    // test depends on the clock.
    HRESULT STDMETHODCALLTYPE get_Timestamp(foundation::DateTime::layout* value) override {
        value->UniversalTime = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Advertisement(advertisement::IBluetoothLEAdvertisement** value) override {
        *value = new fake_advertisement;
        return S_OK;
    }
};

class fake_stopped_args final : public com_object<advertisement::IBluetoothLEAdvertisementWatcherStoppedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_Error(int32_t* value) override {
        *value = 0;  // Success: the stop was asked for
        return S_OK;
    }
};

// Start and Stop set the status on the calling thread and hand the raising of events to a platform
// thread. Handlers should be added before Start, as the advertisements are raised once and not
// kept for later listeners.
class fake_watcher final : public com_object<advertisement::IBluetoothLEAdvertisementWatcher> {
public:
    using TimeSpanLayout = foundation::TimeSpan::layout;
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) override {
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScanningMode(int32_t* value) override {
        *value = mode_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ScanningMode(int32_t value) override {
        mode_ = value;
        return S_OK;
    }
    // The settings are read at this moment and no reference to the filter is kept, so its
    // properties must be set first. The scanning mode, by contrast, is recorded only at Start.
    HRESULT STDMETHODCALLTYPE put_SignalStrengthFilter(bluetooth::IBluetoothSignalStrengthFilter* value) override {
        if (!value) return E_POINTER;
        // Only a filter of this world's: one made elsewhere has no settings to record.
        static_cast<fake_signal_filter*>(value)->record_settings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        // Set before the work is handed over, so a handler that asks for the status already sees
        // Started.
        status_ = 1;  // Started
        record.scanning_mode = mode_.load();
        // The work captures a bare pointer and takes no reference, so it relies on the watcher
        // being alive while it runs. The current status is not checked: a second Start raises
        // another round.
        on_platform_thread([this] {
            for (int i = 0; i < VNB_WORLD_ADVERTISEMENTS_PER_SCAN; ++i) {
                auto* args = new fake_received_args;
                received_.raise(this, args);
                // Gives up the creating reference once raise returns; a handler that wants the
                // arguments for longer must hold its own.
                args->Release();
            }
        });
        return S_OK;
    }
    // Goes straight to Stopped without passing through the platform's Stopping (2). The Stopped
    // event is raised even if Start was never called.
    HRESULT STDMETHODCALLTYPE Stop() override {
        status_ = 3;  // Stopped
        on_platform_thread([this] {
            auto* args = new fake_stopped_args;
            stopped_.raise(this, args);
            args->Release();
        });
        return S_OK;
    }
    // The token written here is what remove_Received needs later. The host expects no
    // registrations left after a stop, so both the Received and the Stopped handler have to be
    // removed.
    HRESULT STDMETHODCALLTYPE add_Received(advertisement::ReceivedHandler* handler,
                                           EventRegistrationToken* token) override {
        return received_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Received(EventRegistrationToken token) override { return received_.remove(token); }
    HRESULT STDMETHODCALLTYPE add_Stopped(advertisement::StoppedHandler* handler,
                                          EventRegistrationToken* token) override {
        return stopped_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) override { return stopped_.remove(token); }
    HRESULT STDMETHODCALLTYPE get_MinSamplingInterval(TimeSpanLayout*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxSamplingInterval(TimeSpanLayout*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MinOutOfRangeTimeout(TimeSpanLayout*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxOutOfRangeTimeout(TimeSpanLayout*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SignalStrengthFilter(bluetooth::IBluetoothSignalStrengthFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AdvertisementFilter(::IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AdvertisementFilter(::IInspectable*) override { return E_NOTIMPL; }

private:
    // Atomic because the host's thread writes these while handlers on a platform thread may read
    // them.
    std::atomic<int32_t> status_{0};  // Created
    std::atomic<int32_t> mode_{0};    // Passive
    event_source<advertisement::ReceivedHandler> received_;
    event_source<advertisement::StoppedHandler> stopped_;
    // Ties the watcher's lifetime to the record's count. The host expects live_watchers to be 0
    // once the library is unloaded, so a reference the library fails to release shows up there.
    counted live_{record.live_watchers};
};

}  // namespace fakes
