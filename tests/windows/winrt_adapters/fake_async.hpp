// A fake asynchronous operation: it ends on a thread of its own once a
// completion handler is registered, as the platform's do, with the status,
// error and result it was made with; or, asked to, through the messages of
// the single-threaded apartment it was begun in.
#pragma once

#include <asyncinfo.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include "fake_com.hpp"

namespace fakes {

using vwinrt::abi::abi_t;
using vwinrt::abi::foundation::AsyncOperationCompletedHandler;
using vwinrt::abi::foundation::IAsyncOperation;

struct async_info_id {
    static constexpr vwinrt::abi::iid iid = vwinrt::abi::foundation::IAsyncInfo_iid;
};
struct async_info : ::IAsyncInfo, async_info_id {};

// Completions of operations begun on a thread in a single-threaded
// apartment, delivered into that apartment once `enabled`: as a completion
// marshalled to it arrives, a COM call that the apartment's thread receives
// as a message and runs only while it dispatches its messages and calls.
// Elsewhere, and otherwise, on a thread of their own.
namespace apartment_delivery {

inline std::atomic<bool> enabled{false};

inline bool in_single_threaded_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

// An object of the apartment whose CreateInstance runs the call: an interface
// whose proxy COM itself provides, so that it can be called from another
// apartment.
class apartment_call final : public IClassFactory {
public:
    explicit apartment_call(std::function<void()> call) : call_(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown) && !IsEqualGUID(id, IID_IClassFactory)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Runs the call; the instance made is this object, which the caller
    // releases again.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID id, void** out) override {
        if (auto call = std::exchange(call_, nullptr)) call();
        return QueryInterface(id, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::function<void()> call_;
    std::atomic<ULONG> references_{1};
};

// The apartment's calls are the test's road: without them it cannot go on.
[[noreturn]] inline void give_up(const char* step, HRESULT failure) {
    std::fprintf(stderr, "FAIL no call into the apartment could be %s: 0x%08lx\n", step,
                 static_cast<unsigned long>(failure));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 4);
    for (;;) Sleep(INFINITE);
}

// Runs `call` on a thread of its own, or, enabled and on a thread in a
// single-threaded apartment, through a call into that apartment made from a
// thread of the multithreaded one.
inline void deliver(std::function<void()> call) {
    if (!enabled || !in_single_threaded_apartment()) {
        std::thread(std::move(call)).detach();
        return;
    }
    auto* into = new apartment_call(std::move(call));
    IStream* stream = nullptr;
    const HRESULT marshalled = CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, into, &stream);
    into->Release();
    if (FAILED(marshalled)) give_up("marshalled", marshalled);
    std::thread([stream] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IClassFactory* proxy = nullptr;
        const HRESULT unmarshalled =
            CoGetInterfaceAndReleaseStream(stream, IID_IClassFactory, reinterpret_cast<void**>(&proxy));
        if (FAILED(unmarshalled)) give_up("unmarshalled", unmarshalled);
        IUnknown* made = nullptr;
        const HRESULT called = proxy->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&made));
        if (FAILED(called)) give_up("made", called);
        made->Release();
        proxy->Release();
        CoUninitialize();
    }).detach();
}

}  // namespace apartment_delivery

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
        apartment_delivery::deliver([this, handler] {
            handler->Invoke(this, status_);
            handler->Release();
            this->Release();
        });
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
