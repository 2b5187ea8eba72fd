// A fake asynchronous operation: it ends on a thread of its own once a
// completion handler is registered, as the platform's do, with the status,
// error and result it was made with.
#pragma once

#include <asyncinfo.h>

#include <thread>

#include "fake_com.hpp"

namespace fakes {

using vwinrt::abi::abi_t;
using vwinrt::abi::foundation::AsyncOperationCompletedHandler;
using vwinrt::abi::foundation::IAsyncOperation;

struct async_info_id {
    static constexpr vwinrt::abi::iid iid = vwinrt::abi::foundation::IAsyncInfo_iid;
};
struct async_info : ::IAsyncInfo, async_info_id {};

template <class T>
class operation final : public com_object<IAsyncOperation<T>, async_info> {
public:
    // `result` is handed out by GetResults (an interface's reference is kept
    // here and a further one given each time).
    operation(::AsyncStatus status, HRESULT error, abi_t<T> result) : status_(status), error_(error), result_(result) {
        if constexpr (std::is_pointer_v<abi_t<T>>)
            if (result_) result_->AddRef();
    }

    HRESULT STDMETHODCALLTYPE put_Completed(AsyncOperationCompletedHandler<T>* handler) override {
        handler->AddRef();
        this->AddRef();
        std::thread([this, handler] {
            handler->Invoke(this, status_);
            handler->Release();
            this->Release();
        }).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(AsyncOperationCompletedHandler<T>**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResults(abi_t<T>* results) override {
        if (status_ != ::AsyncStatus::Completed) return error_;
        *results = result_;
        if constexpr (std::is_pointer_v<abi_t<T>>)
            if (result_) result_->AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Id(unsigned int* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(::AsyncStatus* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        *code = error_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

private:
    ~operation() override {
        if constexpr (std::is_pointer_v<abi_t<T>>)
            if (result_) result_->Release();
    }
    ::AsyncStatus status_;
    HRESULT error_;
    abi_t<T> result_;
};

}  // namespace fakes
