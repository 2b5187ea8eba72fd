// Values as the platform hands them out, made surface values. Each takes over
// what it is given: an interface pointer's reference, an HSTRING.
#pragma once

#include "strings.hpp"
#include "wrapped.hpp"

namespace vwinrt {

template <class Adapter>
struct to_object {
    template <class P>
    auto operator()(P* handed_out) const {
        return wrap<Adapter>(com_ptr<P>::attach(handed_out));
    }
};

template <class E>
struct to_enum {
    E operator()(int32_t value) const { return static_cast<E>(value); }
};

struct to_same {
    template <class V>
    V operator()(V value) const {
        return value;
    }
};

inline rt::guid surface_guid(const GUID& value) {
    rt::guid out;
    out.Data1 = value.Data1;
    out.Data2 = value.Data2;
    out.Data3 = value.Data3;
    for (size_t i = 0; i < 8; ++i) out.Data4[i] = value.Data4[i];
    return out;
}

struct to_guid_value {
    rt::guid operator()(const GUID& value) const { return surface_guid(value); }
};

inline bool surface_bool(::boolean value) { return value != 0; }

}  // namespace vwinrt
