// The platform's plumbing as the scripted world needs it: event sources,
// lists, buffers, boxed values, and calls made from a platform thread of
// their own.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "abi/windows_foundation_collections.hpp"
#include "abi/windows_storage_streams.hpp"
#include "fake_async.hpp"

namespace fakes {

using namespace vwinrt::abi;

// Runs `call` on a thread of its own, as the platform raises events, and
// returns once it has run: what it delivers is in place when the member that
// set it off returns, so the host's checks need no waiting.
template <class Call>
void on_platform_thread(Call call) {
    std::thread(std::move(call)).join();
}

// Registrations not yet removed, over every event source of the world.
inline std::atomic<int> live_handlers{0};
// Handlers the world's event sources still hold: registrations not removed
// of sources that still exist.
inline std::atomic<int> held_handlers{0};

// One event: handlers added and removed by the platform's 64-bit tokens,
// raised outside the lock, since a handler may remove itself meanwhile. A
// handler is taken only as the delegate type the event declares.
template <class Handler>
class event_source {
public:
    event_source() = default;
    event_source(const event_source&) = delete;
    event_source& operator=(const event_source&) = delete;
    // Handlers never removed stay counted: the source went, the registration
    // was still never taken back.
    ~event_source() {
        for (const auto& [token, handler] : handlers_) {
            handler->Release();
            --held_handlers;
        }
    }
    HRESULT add(::IUnknown* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        void* typed = nullptr;
        if (FAILED(handler->QueryInterface(guid_of<Handler>, &typed))) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // Tokens above 32 bits: one cut short on its way back is not found.
        token->value = 0x5EED'0000'0000LL + next_++;
        handlers_.emplace_back(token->value, static_cast<Handler*>(typed));
        ++live_handlers;
        ++held_handlers;
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        Handler* removed = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
                if (it->first != token.value) continue;
                removed = it->second;
                handlers_.erase(it);
                break;
            }
        }
        if (!removed) return S_OK;  // as the platform: an unknown token is no failure
        --live_handlers;
        --held_handlers;
        removed->Release();
        return S_OK;
    }
    // To every handler.
    template <class Sender, class Args>
    void raise(Sender* sender, Args* args) {
        invoke(taken(false), sender, args);
    }
    // To the handler added last only: what the platform tells a new listener.
    template <class Sender, class Args>
    void raise_to_newest(Sender* sender, Args* args) {
        invoke(taken(true), sender, args);
    }

private:
    std::vector<Handler*> taken(bool newest_only) {
        std::vector<Handler*> now;
        std::lock_guard lock(mutex_);
        for (size_t i = newest_only && !handlers_.empty() ? handlers_.size() - 1 : 0; i < handlers_.size(); ++i) {
            handlers_[i].second->AddRef();
            now.push_back(handlers_[i].second);
        }
        return now;
    }
    template <class Sender, class Args>
    static void invoke(const std::vector<Handler*>& handlers, Sender* sender, Args* args) {
        for (auto* handler : handlers) {
            handler->Invoke(sender, args);
            handler->Release();
        }
    }

    std::mutex mutex_;
    std::vector<std::pair<int64_t, Handler*>> handlers_;
    int64_t next_ = 1;
};

// A list's reading members, over items it holds: each interface counted once
// while the list holds it and once more for every caller it is handed to.
template <class List>
class list_reader : public com_object<List> {
public:
    using element = typename List::element;
    explicit list_reader(std::vector<element> items) : items_(std::move(items)) {
        if constexpr (std::is_pointer_v<element>)
            for (auto* item : items_) item->AddRef();
    }
    HRESULT STDMETHODCALLTYPE GetAt(uint32_t index, element* item) override {
        if (index >= items_.size()) return static_cast<HRESULT>(0x8000000Bu);  // E_BOUNDS
        *item = items_[index];
        if constexpr (std::is_pointer_v<element>) (*item)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(uint32_t* size) override {
        *size = static_cast<uint32_t>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IndexOf(element, uint32_t*, ::boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMany(uint32_t, uint32_t, element*, uint32_t*) override { return E_NOTIMPL; }

protected:
    ~list_reader() override {
        if constexpr (std::is_pointer_v<element>)
            for (auto* item : items_) item->Release();
    }

private:
    std::vector<element> items_;
};

template <class T>
using fake_vector_view = list_reader<collections::IVectorView<T>>;

// A writable list of the platform's, of which only the reading members are
// called.
template <class T>
class fake_vector final : public list_reader<collections::IVector<T>> {
public:
    using element = typename collections::IVector<T>::element;
    using list_reader<collections::IVector<T>>::list_reader;
    HRESULT STDMETHODCALLTYPE GetView(collections::IVectorView<T>**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAt(uint32_t, element) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertAt(uint32_t, element) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveAt(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Append(element) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveAtEnd() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReplaceAll(uint32_t, element*) override { return E_NOTIMPL; }
};

using bytes = std::vector<uint8_t>;

class fake_buffer final : public com_object<streams::IBuffer, streams::IBufferByteAccess> {
public:
    explicit fake_buffer(bytes content) : bytes_(std::move(content)) {}
    HRESULT STDMETHODCALLTYPE get_Capacity(uint32_t* value) override { return get_Length(value); }
    HRESULT STDMETHODCALLTYPE get_Length(uint32_t* value) override {
        *value = static_cast<uint32_t>(bytes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Length(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Buffer(uint8_t** value) override {
        *value = bytes_.data();
        return S_OK;
    }

private:
    bytes bytes_;
};

// The bytes of any platform buffer, through its byte access.
inline HRESULT copy_bytes(streams::IBuffer* buffer, bytes& out) {
    if (!buffer) return E_POINTER;
    uint32_t length = 0;
    if (HRESULT hr = buffer->get_Length(&length); FAILED(hr)) return hr;
    void* access = nullptr;
    if (HRESULT hr = buffer->QueryInterface(guid_of<streams::IBufferByteAccess>, &access); FAILED(hr)) return hr;
    auto* byte_access = static_cast<streams::IBufferByteAccess*>(access);
    uint8_t* data = nullptr;
    const HRESULT hr = byte_access->Buffer(&data);
    if (SUCCEEDED(hr)) out.assign(data, data + length);
    byte_access->Release();
    return hr;
}

template <class T>
class fake_box final : public com_object<foundation::IReference<T>> {
public:
    explicit fake_box(abi_t<T> value) : value_(value) {}
    HRESULT STDMETHODCALLTYPE get_Value(abi_t<T>* value) override {
        *value = value_;
        return S_OK;
    }

private:
    abi_t<T> value_;
};

// The value of a box handed in, or `otherwise` for none.
template <class T>
abi_t<T> unbox(foundation::IReference<T>* box, abi_t<T> otherwise) {
    abi_t<T> value = otherwise;
    if (box) box->get_Value(&value);
    return value;
}

template <class T>
T* add_ref(T* object) {
    object->AddRef();
    return object;
}

// An operation that has ended well with `result`, taking over one reference
// of it: the platform's answer to
// every request of the world.
template <class T>
operation<T>* completed(abi_t<T> result) {
    auto* done = new operation<T>(::AsyncStatus::Completed, S_OK, result);
    if constexpr (std::is_pointer_v<abi_t<T>>)
        if (result) result->Release();  // the operation keeps its own reference
    return done;
}

// The factory of a class with default activation: each activation makes a
// new `Instance`.
template <class Instance>
class default_factory final : public com_object<foundation::IActivationFactory> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable** instance) override {
        *instance = static_cast<::IInspectable*>(static_cast<typename Instance::first_interface*>(new Instance));
        return S_OK;
    }
};

}  // namespace fakes
