// Fake platform radios: a radio of a kind and state whose state change ends
// with a given status, a list of radios, and the Radio class's statics.
#pragma once

#include "abi/windows_devices_radios.hpp"
#include "fake_platform.hpp"

namespace fakes {

using namespace vwinrt::abi;

class fake_radio final : public com_object<radios::IRadio> {
public:
    fake_radio(int32_t kind, int32_t state, ::AsyncStatus change_status, HRESULT change_error, int32_t access)
        : kind_(kind), state_(state), change_status_(change_status), change_error_(change_error), access_(access) {}

    HRESULT STDMETHODCALLTYPE SetStateAsync(int32_t value,
                                            foundation::IAsyncOperation<radios::RadioAccessStatus>** op) override {
        requested_ = value;
        *op = new operation<radios::RadioAccessStatus>(change_status_, change_error_, access_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(::IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_State(int32_t* value) override {
        *value = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Kind(int32_t* value) override {
        *value = kind_;
        return S_OK;
    }
    int32_t requested() const { return requested_; }

private:
    int32_t kind_, state_;
    ::AsyncStatus change_status_;
    HRESULT change_error_;
    int32_t access_;
    int32_t requested_ = -1;
};

using fake_radio_list = fake_vector_view<radios::Radio>;

// Also the class's activation factory, which is what a component hands to
// the platform's activation.
class fake_radio_statics final : public com_object<radios::IRadioStatics, foundation::IActivationFactory> {
public:
    explicit fake_radio_statics(fake_radio_list* list) : list_(list) {}
    HRESULT STDMETHODCALLTYPE GetRadiosAsync(foundation::IAsyncOperation<radios::RadioList>** op) override {
        *op = new operation<radios::RadioList>(::AsyncStatus::Completed, S_OK, list_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable** instance) override {
        *instance = nullptr;
        return E_NOTIMPL;
    }

private:
    fake_radio_list* list_;
};

}  // namespace fakes
