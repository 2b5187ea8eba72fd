// A test component for the platform's activation: registered in a wine
// prefix for every class the library activates, it plays the scripted world
// of scripted_world.h, so that the deliverables' whole road runs through
// wine's real activation, strings and asynchronous completion, and through
// the runtime's declared vtables.
#include <winstring.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string_view>
#include <utility>

#include "fake_connection.hpp"
#include "fake_data_writer.hpp"
#include "fake_radios.hpp"
#include "vostrel_rt/activation.hpp"

namespace {

using namespace fakes;

::IInspectable* as_inspectable(foundation::IActivationFactory* factory) { return factory; }

// One Bluetooth radio, on, whose state changes are allowed.
foundation::IActivationFactory* radio_statics() {
    auto* bluetooth = new fake_radio(3, 1, ::AsyncStatus::Completed, S_OK, 1);
    auto* list = new fake_radio_list({bluetooth});
    bluetooth->Release();
    return new fake_radio_statics(list);
}

// The factory of each class the library activates. They live as long as the
// process: the platform asks for a class's factory on every use.
foundation::IActivationFactory* factory_of(std::u16string_view name) {
    namespace name_of = rt::class_name;
    static auto* const device = new fake_le_device;
    static const std::array<std::pair<std::u16string_view, foundation::IActivationFactory*>, 9> classes{{
        {name_of::Radio, radio_statics()},
        {name_of::BluetoothLEAdvertisementWatcher, new default_factory<fake_watcher>},
        {name_of::BluetoothSignalStrengthFilter, new default_factory<fake_signal_filter>},
        {name_of::PropertyValue, new fake_property_values},
        {name_of::BluetoothLEDevice, new fake_le_device_statics(device)},
        {name_of::GattSession, new fake_session_statics},
        {name_of::BluetoothLEPreferredConnectionParameters, new fake_parameters_statics},
        {name_of::BluetoothDevice, new fake_classic_statics},
        {name_of::DataWriter, new default_factory<fake_data_writer>},
    }};
    for (const auto& [known, factory] : classes)
        if (known == name) return factory;
    return nullptr;
}

std::u16string_view text_of(HSTRING name) {
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(name, &length);
    return {reinterpret_cast<const char16_t*>(text), length};
}

// The platform refuses activation (CO_E_NOTINITIALIZED) to a thread in no
// apartment while the process keeps no multithreaded apartment alive. Wine's
// activation keeps one alive itself before it asks a component, so the
// component plays the refusal: the process's first activation is refused,
// whatever the thread, and the caller is expected to ask again.
bool refuse_as_in_no_apartment() {
    static std::atomic<bool> first{true};
    return first.exchange(false);
}

// The world's objects live as long as the process, and so must their code:
// the platform's activation may unload a component whose factory it was
// refused, and its next load would begin the world anew.
void stay_loaded() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&stay_loaded), &self);
}

}  // namespace

// What the platform's activation calls in a component DLL.
extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING name, ::IInspectable** factory) {
    *factory = nullptr;
    stay_loaded();
    if (refuse_as_in_no_apartment()) {
        ++record.refused_activations;
        return CO_E_NOTINITIALIZED;
    }
    auto* found = factory_of(text_of(name));
    if (!found) return static_cast<HRESULT>(0x80040154u);  // REGDB_E_CLASSNOTREG
    found->AddRef();
    *factory = as_inspectable(found);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// What the host scripts (scripted_world.h): 1 when done, 0 for another name.
extern "C" __declspec(dllexport) int32_t __cdecl vnb_world_script(const char* what) {
    if (std::strcmp(what, "classic_answers_null") == 0) {
        script.classic_answers_null = true;
    } else if (std::strcmp(what, "close_delivers_status") == 0) {
        script.close_delivers_status = true;
    } else if (std::strcmp(what, "apartment_completions") == 0) {
        apartment_delivery::enabled = true;
    } else if (std::strcmp(what, "lose_link") == 0) {
        lose_link();
    } else {
        return 0;
    }
    return 1;
}

// From here on the world's objects refuse to be used (fake_com.hpp), when
// the process is terminating (a non-null reserved argument).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) fakes::process_detached = true;
    return TRUE;
}

// The world's record, for the host (scripted_world.h).
extern "C" __declspec(dllexport) int32_t __cdecl vnb_world_report(const char* what) {
    const std::pair<const char*, int32_t> values[] = {
        {"handlers", live_handlers.load()},
        {"closed_devices", record.closed_devices.load()},
        {"closed_sessions", record.closed_sessions.load()},
        {"closed_services", record.closed_services.load()},
        {"cccd", record.cccd.load()},
        {"scanning_mode", record.scanning_mode.load()},
        {"in_range_dbm", record.in_range_dbm.load()},
        {"out_of_range_dbm", record.out_of_range_dbm.load()},
        {"sampling_ms", record.sampling_ms.load()},
        {"writes", record.writes.load()},
        {"preferred_requests", record.preferred_requests.load()},
        {"refused_activations", record.refused_activations.load()},
        {"held_handlers", held_handlers.load()},
        {"live_watchers", record.live_watchers.load()},
        {"live_sessions", record.live_sessions.load()},
    };
    for (const auto& [name, value] : values)
        if (std::strcmp(name, what) == 0) return value;
    return VNB_WORLD_UNKNOWN_REPORT;
}
