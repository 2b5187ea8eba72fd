// The advertisement watcher, and what it reports: received advertisements
// (their name, service UUIDs and data sections) and its stopping.
#include <memory>

#include "adapters.hpp"
#include "delegate.hpp"
#include "strings.hpp"
#include "vector_view.hpp"

namespace vwinrt {
namespace {

using namespace abi::advertisement;

class data_section final : public rt::IBluetoothLEAdvertisementDataSection,
                           public wrapped_as<IBluetoothLEAdvertisementDataSection> {
public:
    using wrapped_as::wrapped_as;

    uint8_t DataType() override {
        uint8_t type = 0;
        check(abi()->get_DataType(&type));
        return type;
    }
    rt::Ref<rt::IBuffer> Data() override {
        com_ptr<abi::streams::IBuffer> data;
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
        HSTRING name = nullptr;
        check(abi()->get_LocalName(&name));
        return take_hstring(name);
    }
    rt::Ref<rt::IVectorView<rt::guid>> ServiceUuids() override {
        com_ptr<UuidList> uuids;
        check(abi()->get_ServiceUuids(uuids.put()));
        return wrap<uuid_list>(std::move(uuids));
    }
    rt::Ref<rt::IVectorView<section_ref>> DataSections() override {
        com_ptr<SectionList> sections;
        check(abi()->get_DataSections(sections.put()));
        return wrap<section_list>(std::move(sections));
    }
};

class received_args final : public rt::IBluetoothLEAdvertisementReceivedEventArgs,
                            public wrapped_as<IBluetoothLEAdvertisementReceivedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    rt::Ref<rt::IBluetoothLEAdvertisement> Advertisement() override {
        com_ptr<IBluetoothLEAdvertisement> received;
        check(abi()->get_Advertisement(received.put()));
        return wrap<advertisement>(std::move(received));
    }
    uint64_t BluetoothAddress() override {
        uint64_t address = 0;
        check(abi()->get_BluetoothAddress(&address));
        return address;
    }
    int16_t RawSignalStrengthInDBm() override {
        int16_t strength = 0;
        check(abi()->get_RawSignalStrengthInDBm(&strength));
        return strength;
    }
};

class stopped_args final : public rt::IBluetoothLEAdvertisementWatcherStoppedEventArgs,
                           public wrapped_as<IBluetoothLEAdvertisementWatcherStoppedEventArgs> {
public:
    using wrapped_as::wrapped_as;

    rt::BluetoothError Error() override {
        int32_t error = 0;
        check(abi()->get_Error(&error));
        return static_cast<rt::BluetoothError>(error);
    }
};

class watcher final : public rt::IBluetoothLEAdvertisementWatcher,
                      public wrapped_as<IBluetoothLEAdvertisementWatcher>,
                      public std::enable_shared_from_this<watcher> {
public:
    using wrapped_as::wrapped_as;

    rt::BluetoothLEAdvertisementWatcherStatus Status() override {
        int32_t status = 0;
        check(abi()->get_Status(&status));
        return static_cast<rt::BluetoothLEAdvertisementWatcherStatus>(status);
    }
    rt::BluetoothLEScanningMode ScanningMode() override {
        int32_t mode = 0;
        check(abi()->get_ScanningMode(&mode));
        return static_cast<rt::BluetoothLEScanningMode>(mode);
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
        check(abi()->put_SignalStrengthFilter(unwrap<abi::bluetooth::IBluetoothSignalStrengthFilter>(value).get()));
    }

    rt::event_token Received(ReceivedHandler handler) override {
        auto platform_handler = make_event_handler<BluetoothLEAdvertisementWatcher,
                                                   BluetoothLEAdvertisementReceivedEventArgs>(
            [self = weak_from_this(), handler = std::move(handler)](IBluetoothLEAdvertisementReceivedEventArgs* args) {
                if (const auto sender = self.lock())
                    handler(sender,
                            wrap<received_args>(com_ptr<IBluetoothLEAdvertisementReceivedEventArgs>::borrow(args)));
            });
        EventRegistrationToken token{};
        check(abi()->add_Received(platform_handler.get(), &token));
        return surface_token(token);
    }
    void Received(rt::event_token token) override { check(abi()->remove_Received(platform_token(token))); }
    rt::event_token Stopped(StoppedHandler handler) override {
        auto platform_handler = make_event_handler<BluetoothLEAdvertisementWatcher,
                                                   BluetoothLEAdvertisementWatcherStoppedEventArgs>(
            [self = weak_from_this(),
             handler = std::move(handler)](IBluetoothLEAdvertisementWatcherStoppedEventArgs* args) {
                if (const auto sender = self.lock())
                    handler(sender,
                            wrap<stopped_args>(com_ptr<IBluetoothLEAdvertisementWatcherStoppedEventArgs>::borrow(args)));
            });
        EventRegistrationToken token{};
        check(abi()->add_Stopped(platform_handler.get(), &token));
        return surface_token(token);
    }
    void Stopped(rt::event_token token) override { check(abi()->remove_Stopped(platform_token(token))); }

    void Start() override { check(abi()->Start()); }
    void Stop() override { check(abi()->Stop()); }
};

}  // namespace

rt::Ref<rt::IInspectable> wrap_watcher_instance(com_ptr<::IInspectable> instance) {
    return wrap<watcher>(instance.as<IBluetoothLEAdvertisementWatcher>());
}

}  // namespace vwinrt
