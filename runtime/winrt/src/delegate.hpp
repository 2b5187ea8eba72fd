// Handler objects handed to the platform: the completion handler of an
// asynchronous operation and the handlers of events. Each is a counted COM
// object that calls a C++ function; the platform may call it on any thread,
// so it says it is agile, and no exception leaves it. Being agile, it also
// aggregates the free-threaded marshaler, as agile objects of the platform
// do: marshalled to another apartment it stays the same pointer, where
// without one the platform would look for a proxy that no handler type has.
#pragma once

#include <objbase.h>

#include <atomic>
#include <utility>

#include "abi/windows_foundation.hpp"
#include "com_ptr.hpp"

namespace vwinrt {

template <class Interface>
class delegate_base : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, abi::guid_of<Interface>) ||
            IsEqualGUID(id, abi::guid_of<abi::foundation::IAgileObject>)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        if (IsEqualGUID(id, IID_IMarshal)) {
            ::IUnknown* marshaler = free_threaded_marshaler();
            return marshaler ? marshaler->QueryInterface(id, out) : E_NOINTERFACE;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    delegate_base() = default;
    virtual ~delegate_base() {
        if (::IUnknown* marshaler = marshaler_.load(std::memory_order_acquire)) marshaler->Release();
    }

private:
    // The inner object, made on the first request, with this delegate as its
    // outer one. Acquire/release: a thread that finds the pointer also sees
    // the object it points to; of two threads making one, the one whose
    // exchange fails gives its own back.
    ::IUnknown* free_threaded_marshaler() {
        ::IUnknown* current = marshaler_.load(std::memory_order_acquire);
        if (current) return current;
        ::IUnknown* made = nullptr;
        if (FAILED(::CoCreateFreeThreadedMarshaler(static_cast<::IUnknown*>(this), &made)) || !made) return nullptr;
        if (marshaler_.compare_exchange_strong(current, made, std::memory_order_acq_rel, std::memory_order_acquire))
            return made;
        made->Release();
        return current;
    }

    std::atomic<ULONG> references_{1};
    std::atomic<::IUnknown*> marshaler_{nullptr};
};

template <class T, class F>
class completion_delegate final : public delegate_base<abi::foundation::AsyncOperationCompletedHandler<T>> {
public:
    explicit completion_delegate(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(abi::foundation::IAsyncOperation<T>*, ::AsyncStatus status) override {
        try {
            f_(status);
        } catch (...) {
        }
        return S_OK;
    }

private:
    F f_;
};

template <class Sender, class Args, class F>
class event_delegate final : public delegate_base<abi::foundation::TypedEventHandler<Sender, Args>> {
public:
    explicit event_delegate(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(abi::abi_t<Sender>, abi::abi_t<Args> args) override {
        try {
            f_(args);
        } catch (...) {
        }
        return S_OK;
    }

private:
    F f_;
};

template <class T, class F>
com_ptr<abi::foundation::AsyncOperationCompletedHandler<T>> make_completion(F f) {
    return com_ptr<abi::foundation::AsyncOperationCompletedHandler<T>>::attach(
        new completion_delegate<T, F>(std::move(f)));
}

// The handler is given the event's arguments; the sender it reports is the
// surface object the handler was registered on, kept by the caller.
template <class Sender, class Args, class F>
com_ptr<abi::foundation::TypedEventHandler<Sender, Args>> make_event_handler(F f) {
    return com_ptr<abi::foundation::TypedEventHandler<Sender, Args>>::attach(
        new event_delegate<Sender, Args, F>(std::move(f)));
}

inline rt::event_token surface_token(EventRegistrationToken token) { return token.value; }
inline EventRegistrationToken platform_token(rt::event_token token) { return EventRegistrationToken{token}; }

}  // namespace vwinrt
