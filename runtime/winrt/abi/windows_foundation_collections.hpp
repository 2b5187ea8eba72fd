// Windows.Foundation.Collections (Windows.Foundation.FoundationContract 1.0):
// the lists the platform hands back. Instance ids are derived from the
// signature.
#pragma once

#include "types.hpp"

namespace vwinrt::abi::collections {

// Declares the read-only and the changeable WinRT list as templates over their element type. The
// platform has no single id for either: each instance combines the generic id below with the
// element's signature and hashes the text into its own id, all at compile time. Elements cross the
// ABI as abi_t<T>.
inline constexpr iid IVectorView_generic = parse_iid("bbe1fa4c-b0e3-4583-baef-1f1b2e483e56");
inline constexpr iid IVector_generic = parse_iid("913337e9-11a1-4345-a3a2-4e7f956e222d");

template <class T>
struct IVectorView : ::IInspectable {
    // For an interface this text has the form "pinterface({generic id};element signature)", so two
    // element types never share a signature.
    static constexpr auto signature = pinterface_signature(IVectorView_generic, signature_v<T>);
    static constexpr abi::iid iid = derived_iid(signature.view());
    using element = abi_t<T>;
    // Valid indexes run from 0 to size minus 1; beyond that WinRT lists fail with E_BOUNDS. An
    // interface item arrives with a reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE GetAt(uint32_t index, abi_t<T>* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(uint32_t* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(abi_t<T> value, uint32_t* index, ::boolean* found) = 0;
    // Copies at most capacity items and reports how many in count. With 5 items, start 3 and
    // capacity 4, count is 2, and only those two entries may be used.
    virtual HRESULT STDMETHODCALLTYPE GetMany(uint32_t start, uint32_t capacity, abi_t<T>* items, uint32_t* count) = 0;
};

// Not an extension of IVectorView: it has its own id and slot order, with GetView sitting before
// IndexOf, so a pointer to one must not be cast to the other.
template <class T>
struct IVector : ::IInspectable {
    static constexpr auto signature = pinterface_signature(IVector_generic, signature_v<T>);
    static constexpr abi::iid iid = derived_iid(signature.view());
    using element = abi_t<T>;
    virtual HRESULT STDMETHODCALLTYPE GetAt(uint32_t index, abi_t<T>* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(uint32_t* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetView(IVectorView<T>** view) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(abi_t<T> value, uint32_t* index, ::boolean* found) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAt(uint32_t index, abi_t<T> item) = 0;
    // An index equal to the size is allowed and appends.
    virtual HRESULT STDMETHODCALLTYPE InsertAt(uint32_t index, abi_t<T> item) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAt(uint32_t index) = 0;
    virtual HRESULT STDMETHODCALLTYPE Append(abi_t<T> item) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAtEnd() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMany(uint32_t start, uint32_t capacity, abi_t<T>* items, uint32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReplaceAll(uint32_t count, abi_t<T>* items) = 0;
};

}  // namespace vwinrt::abi::collections
