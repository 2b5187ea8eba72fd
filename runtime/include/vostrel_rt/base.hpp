// The runtime surface: the shape of the Windows Runtime operations that the
// library drives, written for this project. Objects are counted references to
// abstract interfaces; failures are `hresult_error`, which deliberately does
// not derive from std::exception.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#if defined(_WIN32)
#define VRT_API __declspec(dllimport)
#if defined(VRT_BUILDING_RUNTIME)
#undef VRT_API
#define VRT_API __declspec(dllexport)
#endif
#else
#define VRT_API __attribute__((visibility("default")))
#endif

namespace rt {

using hresult = int32_t;
using hstring = std::u16string;

// HRESULT values the runtime raises and the library may see.
namespace hr {
inline constexpr hresult ok = 0;
inline constexpr hresult fail = static_cast<hresult>(0x80004005u);
inline constexpr hresult no_interface = static_cast<hresult>(0x80004002u);
inline constexpr hresult out_of_memory = static_cast<hresult>(0x8007000Eu);
inline constexpr hresult invalid_arg = static_cast<hresult>(0x80070057u);
inline constexpr hresult bounds = static_cast<hresult>(0x8000000Bu);
inline constexpr hresult illegal_method_call = static_cast<hresult>(0x8000000Eu);
inline constexpr hresult closed = static_cast<hresult>(0x80000013u);
inline constexpr hresult not_initialized = static_cast<hresult>(0x800401F0u);  // no apartment
inline constexpr hresult class_not_registered = static_cast<hresult>(0x80040154u);
inline constexpr hresult cancelled = static_cast<hresult>(0x800704C7u);
inline constexpr hresult device_not_connected = static_cast<hresult>(0x8007048Fu);
}  // namespace hr

// A failed runtime call. Not a std::exception: code that catches standard
// exceptions does not catch this one.
class hresult_error {
public:
    hresult_error() = default;
    explicit hresult_error(hresult code, hstring message = {}) : code_(code), message_(std::move(message)) {}
    hresult code() const noexcept { return code_; }
    const hstring& message() const noexcept { return message_; }

private:
    hresult code_ = hr::fail;
    hstring message_;
};

// Every runtime object derives from this, virtually, so that one object can
// implement several interfaces and still be one counted object.
struct IInspectable {
    virtual ~IInspectable() = default;
};

template <class T>
using Ref = std::shared_ptr<T>;

// Query for another interface of the same object; throws E_NOINTERFACE.
template <class To, class From>
Ref<To> as(const Ref<From>& from) {
    if (!from) throw hresult_error(hr::illegal_method_call, u"null object");
    auto to = std::dynamic_pointer_cast<To>(from);
    if (!to) throw hresult_error(hr::no_interface, u"interface not supported");
    return to;
}

// Like `as`, but yields null when the interface is not there.
template <class To, class From>
Ref<To> try_as(const Ref<From>& from) {
    return std::dynamic_pointer_cast<To>(from);
}

struct guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};
inline bool operator==(const guid& a, const guid& b) noexcept {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// 100-nanosecond ticks.
struct TimeSpan {
    int64_t ticks = 0;
};

// A point in time: 100-nanosecond ticks since 1601-01-01 UTC, as the
// platform counts.
struct DateTime {
    int64_t universalTime = 0;
};

// The date and time of a point of the system clock.
inline DateTime dateTimeOf(std::chrono::system_clock::time_point when) {
    constexpr int64_t ticksFrom1601To1970 = 116'444'736'000'000'000;
    const auto sinceUnixEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    return DateTime{ticksFrom1601To1970 + sinceUnixEpoch.count() / 100};
}

// Registration of a handler; 0 means "no registration".
using event_token = int64_t;

template <class Sender, class Args>
using TypedEventHandler = std::function<void(const Ref<Sender>& sender, const Ref<Args>& args)>;

// The platform's closable objects.
struct IClosable : virtual IInspectable {
    virtual void Close() = 0;
};

// A read-only list.
template <class T>
struct IVectorView : virtual IInspectable {
    virtual uint32_t Size() = 0;
    virtual T GetAt(uint32_t index) = 0;  // E_BOUNDS outside [0, Size)
};

// A boxed value.
template <class T>
struct IReference : virtual IInspectable {
    virtual T Value() = 0;
};

// A block of bytes with direct byte access.
struct IBuffer : virtual IInspectable {
    virtual uint32_t Length() = 0;
    virtual uint8_t* data() = 0;  // byte access; valid while the buffer lives
};

}  // namespace rt
