// Activation by class name through the platform (combase's
// RoGetActivationFactory), and the process's multithreaded apartment.
#include <objbase.h>
#include <roapi.h>

#include <array>
#include <mutex>

#include "adapters.hpp"
#include "strings.hpp"
#include "wrapped.hpp"

namespace vwinrt {
namespace {

using wrapper = rt::Ref<rt::IInspectable> (*)(com_ptr<::IInspectable>);

// A class with default activation: the surface factory makes surface objects
// of the platform's instances.
class activation_factory final : public rt::IActivationFactory, public wrapped_as<abi::foundation::IActivationFactory> {
public:
    activation_factory(com_ptr<abi::foundation::IActivationFactory> factory, wrapper wrap_instance)
        : wrapped_as(std::move(factory)), wrap_instance_(wrap_instance) {}

    rt::Ref<rt::IInspectable> ActivateInstance() override {
        com_ptr<::IInspectable> instance;
        check(abi()->ActivateInstance(instance.put()));
        if (!instance) throw rt::hresult_error(rt::hr::fail, u"activation made no instance");
        return wrap_instance_(std::move(instance));
    }

private:
    wrapper wrap_instance_;
};

using stand_in = rt::Ref<rt::IInspectable> (*)();

struct known_class {
    std::u16string_view name;
    GUID factory_interface;  // asked of RoGetActivationFactory
    wrapper wrap_factory;    // null: default activation, `wrap_instance` makes instances
    wrapper wrap_instance;
    stand_in without_the_class = nullptr;  // what answers where the platform has no such class
};

const std::array<known_class, 9>& known_classes() {
    using namespace abi;
    namespace name = rt::class_name;
    const GUID activation = guid_of<foundation::IActivationFactory>;
    static const std::array<known_class, 9> classes{{
        {name::Radio, guid_of<radios::IRadioStatics>, &wrap_radio_statics, nullptr, &radio_statics_without_the_class},
        {name::BluetoothLEAdvertisementWatcher, activation, nullptr, &wrap_watcher_instance},
        {name::BluetoothSignalStrengthFilter, activation, nullptr, &wrap_signal_strength_filter_instance},
        {name::PropertyValue, guid_of<foundation::IPropertyValueStatics>, &wrap_property_value_statics, nullptr},
        {name::BluetoothLEDevice, guid_of<bluetooth::IBluetoothLEDeviceStatics>, &wrap_le_device_statics, nullptr},
        {name::GattSession, guid_of<gatt::IGattSessionStatics>, &wrap_session_statics, nullptr},
        {name::BluetoothLEPreferredConnectionParameters,
         guid_of<bluetooth::IBluetoothLEPreferredConnectionParametersStatics>, &wrap_preferred_parameters_statics,
         nullptr},
        {name::BluetoothDevice, guid_of<bluetooth::IBluetoothDeviceStatics>, &wrap_device_statics, nullptr},
        {name::DataWriter, activation, nullptr, &wrap_data_writer},
    }};
    return classes;
}

const known_class& find_class(std::u16string_view name) {
    for (const auto& known : known_classes())
        if (known.name == name) return known;
    // The surface is written for these classes only; another name is as
    // unknown here as to a machine that does not have it.
    throw rt::hresult_error(rt::hr::class_not_registered, u"class not registered");
}

}  // namespace

rt::Ref<rt::IInspectable> RoGetActivationFactory(std::u16string_view className) {
    const known_class& known = find_class(className);
    const owned_hstring name(className);
    void* raw = nullptr;
    const HRESULT activated = ::RoGetActivationFactory(name.get(), known.factory_interface, &raw);
    if (activated == REGDB_E_CLASSNOTREG && known.without_the_class) return known.without_the_class();
    check(activated);
    auto factory = com_ptr<::IInspectable>::attach(static_cast<::IInspectable*>(raw));
    if (known.wrap_factory) return known.wrap_factory(std::move(factory));
    return std::make_shared<activation_factory>(factory.as<abi::foundation::IActivationFactory>(), known.wrap_instance);
}

// combase's CoIncrementMTAUsage, found at run time: the 32-bit toolchain's
// ole32 import library does not list it.
HRESULT increment_mta_usage(CO_MTA_USAGE_COOKIE* cookie) {
    using function = HRESULT(WINAPI*)(CO_MTA_USAGE_COOKIE*);
    const HMODULE combase = ::LoadLibraryW(L"combase.dll");
    const FARPROC found = combase ? ::GetProcAddress(combase, "CoIncrementMTAUsage") : nullptr;
    if (!found) return CO_E_NOTINITIALIZED;
    return reinterpret_cast<function>(reinterpret_cast<void (*)()>(found))(cookie);
}

void CoIncrementMTAUsage() {
    // One usage for the life of the process is what keeps the apartment up;
    // later calls have nothing to add.
    static std::once_flag once;
    std::call_once(once, [] {
        CO_MTA_USAGE_COOKIE cookie = nullptr;
        check(increment_mta_usage(&cookie));
    });
}

}  // namespace vwinrt

namespace rt {

Ref<IInspectable> RoGetActivationFactory(std::u16string_view className) {
    return vwinrt::RoGetActivationFactory(className);
}

void CoIncrementMTAUsage() { vwinrt::CoIncrementMTAUsage(); }

}  // namespace rt
