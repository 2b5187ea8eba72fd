// The advertisement watcher, and what it reports: received advertisements
// (their name, service UUIDs and data sections) and its stopping.
#include <memory>

#include "adapters.hpp"
#include "event_registration.hpp"
#include "strings.hpp"
#include "vector_view.hpp"

namespace vwinrt {
namespace {

using namespace abi::advertisement;

// Adapters here put the surface's interfaces over the platform's Bluetooth LE advertisement
// objects, asking the platform anew on each getter call and turning a failed HRESULT into an
// exception through check. Control starts at wrap_watcher_instance, which yields the watcher;
// handlers registered on it are called by the platform through add_handler, which wraps the event
// arguments. From received arguments a caller walks down to the advertisement, then to its UUID
// and section lists, then to a section's bytes. Event delivery depends on the watcher adapter
// still being alive, since registrations hold it only weakly.
class data_section final : public rt::IBluetoothLEAdvertisementDataSection,
                           public wrapped_as<IBluetoothLEAdvertisementDataSection> {
public:
    using wrapped_as::wrapped_as;

    uint8_t DataType() override { return read<uint8_t>(&platform::get_DataType); }
    rt::Ref<rt::IBuffer> Data() override {
        com_ptr<abi::streams::IBuffer> data;
        // put() exposes the empty pointer as the out parameter, so the reference handed out
        // belongs to data. Moving it into wrap_buffer passes that same reference on without
        // another AddRef.
        check(abi()->get_Data(data.put()));
        return wrap_buffer(std::move(data));
    }
};

using section_ref = rt::Ref<rt::IBluetoothLEAdvertisementDataSection>;
using section_list = vector_view<SectionList, section_ref, to_object<data_section>>;
using uuid_list = vector_view<UuidList, rt::guid, to_guid_value>;

class advertisement final : public rt::IBluetoothLEAdvertisement, public wrapped_as<IBluetoothLEAdvertisement> {
public:
    using wrapped_as::wrapped_as;

    rt::hstring LocalName() override {
        // A null HSTRING is the Windows Runtime's empty string, so null after a successful call
        // means an empty name, not a missing result.
        HSTRING name = nullptr;
        check(abi()->get_LocalName(&name));
        return take_hstring(name);
    }
    rt::Ref<rt::IVectorView<rt::guid>> ServiceUuids() override {
        com_ptr<UuidList> uuids;
        check(abi()->get_ServiceUuids(uuids.put()));
        // Elements are GUID values copied by to_guid_value, so they carry no reference. The
        // section list differs: its to_object converter attaches to each interface pointer it is
        // given and so takes over that reference.
        return wrap<uuid_list>(std::move(uuids));
    }
    rt::Ref<rt::IVectorView<section_ref>> DataSections() override {
        com_ptr<SectionList> sections;
        check(abi()->get_DataSections(sections.put()));
        return wrap<section_list>(std::move(sections));
    }
};

// add_handler borrows the platform's argument pointer, taking a reference of its own, so a handler
// may keep this object after the callback returns.
class received_args final : public rt::IBluetoothLEAdvertisementReceivedEventArgs,
                            public wrapped_as<IBluetoothLEAdvertisementReceivedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IBluetoothLEAdvertisement> Advertisement() override {
        com_ptr<IBluetoothLEAdvertisement> received;
        check(abi()->get_Advertisement(received.put()));
        return wrap<advertisement>(std::move(received));
    }
    uint64_t BluetoothAddress() override { return read<uint64_t>(&platform::get_BluetoothAddress); }
    int16_t RawSignalStrengthInDBm() override { return read<int16_t>(&platform::get_RawSignalStrengthInDBm); }
};

class stopped_args final : public rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs,
                           public wrapped_as<IBluetoothLEAdvertisementWatcherStoppedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    // The cast keeps the number and checks no range: a platform value of 2 becomes the surface
    // enumerator whose value is 2. The numbering of the two enums must therefore agree.
    rt::BluetoothError Error() override { return static_cast<rt::BluetoothError>(read<int32_t>(&platform::get_Error)); }
};

// The shared_from_this base exists for event registration, which needs a weak reference to the
// sender. A strong one would let the platform's handler keep the watcher alive, and the watcher in
// turn keeps the platform object.
class watcher final : public rt::IBluetoothLEAdvertisementWatcher,
                      public wrapped_as<IBluetoothLEAdvertisementWatcher>,
                      public std::enable_shared_from_this<watcher> {
public:
    using wrapped_as::wrapped_as;

    rt::BluetoothLEAdvertisementWatcherStatus Status() override {
        return static_cast<rt::BluetoothLEAdvertisementWatcherStatus>(read<int32_t>(&platform::get_Status));
    }
    rt::BluetoothLEScanningMode ScanningMode() override {
        return static_cast<rt::BluetoothLEScanningMode>(read<int32_t>(&platform::get_ScanningMode));
    }
    void ScanningMode(rt::BluetoothLEScanningMode value) override {
        check(abi()->put_ScanningMode(static_cast<int32_t>(value)));
    }
    rt::Ref<rt::IBluetoothSignalStrengthFilter> SignalStrengthFilter() override {
        com_ptr<abi::bluetooth::IBluetoothSignalStrengthFilter> filter;
        check(abi()->get_SignalStrengthFilter(filter.put()));
        return wrap_signal_strength_filter(std::move(filter));
    }
    void SignalStrengthFilter(const rt::Ref<rt::IBluetoothSignalStrengthFilter>& value) override {
        // The raw pointer is used within the same full expression as unwrap, so whatever unwrap
        // returned lives until the platform call is done.
        check(abi()->put_SignalStrengthFilter(unwrap<abi::bluetooth::IBluetoothSignalStrengthFilter>(value).get()));
    }

    rt::event_token Received(ReceivedHandler handler) override {
        return add_handler<BluetoothLEAdvertisementWatcher, BluetoothLEAdvertisementReceivedEventArgs, received_args>(
            weak_from_this(), std::move(handler),
            [&](auto* platform_handler, auto* token) { return abi()->add_Received(platform_handler, token); });
    }
    // Expects the token that the Received overload above returned; the number goes back unchanged,
    // so 7 becomes EventRegistrationToken{7}. A token from Stopped belongs to a different event.
    void Received(rt::event_token token) override { check(abi()->remove_Received(platform_token(token))); }
    rt::event_token Stopped(StoppedHandler handler) override {
        return add_handler<BluetoothLEAdvertisementWatcher, BluetoothLEAdvertisementWatcherStoppedEventArgs,
                           stopped_args>(
            weak_from_this(), std::move(handler),
            [&](auto* platform_handler, auto* token) { return abi()->add_Stopped(platform_handler, token); });
    }
    void Stopped(rt::event_token token) override { check(abi()->remove_Stopped(platform_token(token))); }

    // Handlers see only what is raised after they are registered, so register Received and Stopped
    // before this call to miss nothing.
    void Start() override { check(abi()->Start()); }
    void Stop() override { check(abi()->Stop()); }
};

}  // namespace

rt::Ref<rt::IInspectable> wrap_watcher_instance(com_ptr<::IInspectable> instance) {
    // as() queries for the watcher interface and throws no_interface if the instance is null or
    // lacks it. The result has its own reference; the one in instance is released on return.
    return wrap<watcher>(instance.as<IBluetoothLEAdvertisementWatcher>());
}

}  // namespace vwinrt
