// A test component for the platform's activation: registered in a wine
// prefix for Windows.Devices.Radios.Radio, it hands out fake radio statics
// over one Bluetooth radio that is on and whose state changes are allowed,
// so that the deliverables' radio exports run through wine's real
// activation, strings and asynchronous completion.
#include <winstring.h>

#include <cwchar>

#include "fake_radios.hpp"

namespace {

bool is_radio_class(HSTRING name) {
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(name, &length);
    static const wchar_t radio[] = L"Windows.Devices.Radios.Radio";
    return length == std::wcslen(radio) && std::wmemcmp(text, radio, length) == 0;
}

}  // namespace

// What the platform's activation calls in a component DLL.
extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING name, ::IInspectable** factory) {
    using namespace fakes;
    *factory = nullptr;
    if (!is_radio_class(name)) return static_cast<HRESULT>(0x80040154u);  // REGDB_E_CLASSNOTREG
    auto* bluetooth = new fake_radio(3, 1, ::AsyncStatus::Completed, S_OK, 1);
    auto* list = new fake_radio_list({bluetooth});
    bluetooth->Release();
    // The list lives as long as the process: the statics use it for every call.
    auto* statics = new fake_radio_statics(list);
    *factory = static_cast<foundation::IActivationFactory*>(statics);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
