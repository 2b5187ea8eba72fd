// Windows.Devices.Radios (Windows.Foundation.UniversalApiContract 1.0).
#pragma once

#include "windows_foundation.hpp"
#include "windows_foundation_collections.hpp"

namespace vwinrt::abi::radios {

// Declares the platform's radio interfaces for direct vtable calls. IRadioStatics is the factory
// interface that activation.cpp requests for the Radio class; its one operation completes with a
// list of radios, and each radio reports its state and can be asked to change it.
// RadioAccessStatus and Radio hold no data and serve to derive the ids of those operations and of
// the list.
struct RadioAccessStatus {
    static constexpr fixed_string enum_name{"Windows.Devices.Radios.RadioAccessStatus"};
    using underlying = int32_t;
};

struct IRadio : ::IInspectable {
    static constexpr iid iid = parse_iid("252118df-b33e-416a-875f-1cf38ae2d83e");
    // The requested state is a number going in, but the operation yields a RadioAccessStatus:
    // whether the change was allowed, not the state reached.
    virtual HRESULT STDMETHODCALLTYPE SetStateAsync(int32_t value,
                                                    foundation::IAsyncOperation<RadioAccessStatus>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(::IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(int32_t* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Kind(int32_t* value) = 0;
};

struct Radio {
    static constexpr fixed_string class_name{"Windows.Devices.Radios.Radio"};
    using default_interface = IRadio;
};

using RadioList = collections::IVectorView<Radio>;

struct IRadioStatics : ::IInspectable {
    static constexpr iid iid = parse_iid("5fb6a12e-67cb-46ae-aae9-65919f86eff4");
    // The operation's id is derived from a nested signature, operation of list of Radio, so it
    // depends on Radio's name and on IRadio's id too.
    virtual HRESULT STDMETHODCALLTYPE GetRadiosAsync(foundation::IAsyncOperation<RadioList>** operation) = 0;
};

}  // namespace vwinrt::abi::radios
