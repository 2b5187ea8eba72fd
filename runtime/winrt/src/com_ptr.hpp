// An owning reference to a platform object: one AddRef is held, released when
// the reference goes.
#pragma once

#include <utility>

#include "abi/types.hpp"
#include "failure.hpp"

namespace vwinrt {

template <class T>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(std::nullptr_t) {}  // NOLINT: a null reference converts implicitly
    com_ptr(const com_ptr& other) : p_(other.p_) { add(); }
    com_ptr(com_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    com_ptr& operator=(com_ptr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~com_ptr() { release(); }

    // Takes over a reference the platform handed out (an out parameter).
    static com_ptr attach(T* raw) {
        com_ptr r;
        r.p_ = raw;
        return r;
    }
    // Takes a further reference to an object someone else holds.
    static com_ptr borrow(T* raw) {
        com_ptr r;
        r.p_ = raw;
        r.add();
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out parameter: drops what is held first.
    T** put() {
        release();
        return &p_;
    }

    // QueryInterface; throws the platform's failure (E_NOINTERFACE).
    template <class U>
    com_ptr<U> as() const {
        com_ptr<U> out = try_as<U>();
        if (!out) throw rt::hresult_error(rt::hr::no_interface, u"interface not supported");
        return out;
    }
    template <class U>
    com_ptr<U> try_as() const {
        com_ptr<U> out;
        if (p_) {
            const GUID id = abi::to_guid(U::iid);
            void* raw = nullptr;
            if (SUCCEEDED(p_->QueryInterface(id, &raw))) out = com_ptr<U>::attach(static_cast<U*>(raw));
        }
        return out;
    }

private:
    void add() {
        if (p_) p_->AddRef();
    }
    void release() {
        if (auto* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* p_ = nullptr;
};

}  // namespace vwinrt
