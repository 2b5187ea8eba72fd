// What every fake GATT session has: its device id (a platform string), its
// status event's arguments, and its properties; the events are each
// session's own.
#pragma once

#include <winstring.h>

#include <atomic>
#include <string_view>

#include "abi/windows_devices_bluetooth_genericattributeprofile.hpp"
#include "fake_com.hpp"

namespace fakes {

using namespace vwinrt::abi;

// `text` is of static storage.
class fake_device_id final : public com_object<bluetooth::IBluetoothDeviceId> {
public:
    explicit fake_device_id(std::wstring_view text) : text_(text) {}
    HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) override {
        return WindowsCreateString(text_.data(), static_cast<UINT32>(text_.size()), value);
    }
    HRESULT STDMETHODCALLTYPE get_IsClassicDevice(::boolean* value) override {
        *value = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsLowEnergyDevice(::boolean* value) override {
        *value = 1;
        return S_OK;
    }

private:
    std::wstring_view text_;
};

class fake_status_args final : public com_object<gatt::IGattSessionStatusChangedEventArgs> {
public:
    fake_status_args(int32_t error, int32_t status) : error_(error), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_Error(int32_t* value) override {
        *value = error_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* value) override {
        *value = status_;
        return S_OK;
    }

private:
    int32_t error_, status_;
};

// An active session that can maintain its connection, of device `id` (of
// static storage) and PDU size `pdu`.
template <class... More>
class fake_session_properties : public com_object<gatt::IGattSession, More...> {
public:
    fake_session_properties(std::wstring_view id, uint16_t pdu) : id_(id), pdu_(pdu) {}
    HRESULT STDMETHODCALLTYPE get_DeviceId(bluetooth::IBluetoothDeviceId** value) override {
        *value = new fake_device_id(id_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanMaintainConnection(::boolean* value) override {
        *value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_MaintainConnection(::boolean value) override {
        maintain_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MaintainConnection(::boolean* value) override {
        *value = maintain_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MaxPduSize(uint16_t* value) override {
        *value = pdu_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SessionStatus(int32_t* value) override {
        *value = 1;  // Active
        return S_OK;
    }

protected:
    std::wstring_view id_;
    std::atomic<uint16_t> pdu_;

private:
    std::atomic<::boolean> maintain_{0};
};

}  // namespace fakes
