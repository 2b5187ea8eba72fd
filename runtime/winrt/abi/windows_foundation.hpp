// Windows.Foundation (Windows.Foundation.FoundationContract 1.0 and
// Windows.Foundation.UniversalApiContract 1.0): closing, boxed values, the
// asynchronous operation and the handlers. IAsyncInfo, AsyncStatus and
// EventRegistrationToken come from the toolchain's own base headers.
#pragma once

#include <asyncinfo.h>
#include <eventtoken.h>

#include "types.hpp"

namespace vwinrt::abi::foundation {

// Source of each id: the platform's published metadata or reference pages
// (Guid attribute), the toolchain's headers for IAgileObject, or derived from
// the signature where parameterized (runtime/winrt/README.md lists each).

// The id of the toolchain's IAsyncInfo (declared in asyncinfo.h, its id
// defined by no import library).
inline constexpr iid IAsyncInfo_iid = parse_iid("00000036-0000-0000-c000-000000000046");

// The factory of a class with default activation.
struct IActivationFactory : ::IInspectable {
    static constexpr iid iid = parse_iid("00000035-0000-0000-c000-000000000046");
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(::IInspectable** instance) = 0;
};

// Marks a handler callable from any thread without marshalling.
struct IAgileObject : ::IUnknown {
    static constexpr iid iid = parse_iid("94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90");
};

struct IClosable : ::IInspectable {
    static constexpr iid iid = parse_iid("30d5a829-7fa4-4026-83bb-d75bae4ea99e");
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct TimeSpan {
    static constexpr fixed_string struct_signature{"struct(Windows.Foundation.TimeSpan;i8)"};
    struct layout {
        int64_t Duration;
    };
};
struct DateTime {
    static constexpr fixed_string struct_signature{"struct(Windows.Foundation.DateTime;i8)"};
    struct layout {
        int64_t UniversalTime;
    };
};

// Generic ids of the parameterized interfaces.
inline constexpr iid IAsyncOperation_generic = parse_iid("9fc2b0bb-e446-44e2-aa61-9cab8f636af2");
inline constexpr iid AsyncOperationCompletedHandler_generic = parse_iid("fcdcf02c-e5d8-4478-915a-4d90b74b83a5");
inline constexpr iid TypedEventHandler_generic = parse_iid("9de1c534-6ae1-11e0-84e1-18a905bcc53f");
inline constexpr iid IReference_generic = parse_iid("61c17706-2d65-11e0-9ae8-d48564015472");

template <class T>
struct IAsyncOperation;

template <class T>
struct AsyncOperationCompletedHandler : ::IUnknown {
    static constexpr auto signature = pinterface_signature(AsyncOperationCompletedHandler_generic, signature_v<T>);
    static constexpr abi::iid iid = derived_iid(signature.view());
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T>* operation, ::AsyncStatus status) = 0;
};

template <class T>
struct IAsyncOperation : ::IInspectable {
    static constexpr auto signature = pinterface_signature(IAsyncOperation_generic, signature_v<T>);
    static constexpr abi::iid iid = derived_iid(signature.view());
    virtual HRESULT STDMETHODCALLTYPE put_Completed(AsyncOperationCompletedHandler<T>* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(AsyncOperationCompletedHandler<T>** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(abi_t<T>* results) = 0;
};

template <class Sender, class Args>
struct TypedEventHandler : ::IUnknown {
    static constexpr auto signature =
        pinterface_signature(TypedEventHandler_generic, signature_v<Sender>, signature_v<Args>);
    static constexpr abi::iid iid = derived_iid(signature.view());
    virtual HRESULT STDMETHODCALLTYPE Invoke(abi_t<Sender> sender, abi_t<Args> args) = 0;
};

template <class T>
struct IReference : ::IInspectable {
    static constexpr auto signature = pinterface_signature(IReference_generic, signature_v<T>);
    static constexpr abi::iid iid = derived_iid(signature.view());
    virtual HRESULT STDMETHODCALLTYPE get_Value(abi_t<T>* value) = 0;
};

// Only the members up to the last one used are declared; their order is the
// vtable's.
struct IPropertyValueStatics : ::IInspectable {
    static constexpr iid iid = parse_iid("629bdbc8-d932-4ff4-96b9-8d96c5c1e858");
    virtual HRESULT STDMETHODCALLTYPE CreateEmpty(::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt8(uint8_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInt16(int16_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt16(uint16_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInt32(int32_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt32(uint32_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInt64(int64_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt64(uint64_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSingle(float v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDouble(double v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateChar16(wchar_t v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBoolean(::boolean v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateString(HSTRING v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInspectable(::IInspectable* v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateGuid(GUID v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDateTime(DateTime::layout v, ::IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTimeSpan(TimeSpan::layout v, ::IInspectable** value) = 0;
};

}  // namespace vwinrt::abi::foundation
