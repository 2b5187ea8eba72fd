// How runtime types appear at the ABI: their signatures (the text parameterized
// interface ids are derived from) and the C type a value of them crosses as.
// Interfaces carry `iid`; runtime classes, enumerations and structures are
// described by small tag types in their namespace's header.
#pragma once

#include <inspectable.h>

#include <cstdint>
#include <type_traits>

#include "signature.hpp"

namespace vwinrt::abi {

template <class T>
concept interface_type = requires {
    T::iid;
}
&&!requires { T::signature; };
template <class T>
concept parameterized_type = requires {
    T::signature;
};
template <class T>
concept class_tag = requires {
    T::class_name;
    typename T::default_interface;
};
template <class T>
concept enum_tag = requires {
    T::enum_name;
    typename T::underlying;
};
template <class T>
concept struct_tag = requires {
    T::struct_signature;
    typename T::layout;
};

template <interface_type T>
struct signature_of<T> {
    static constexpr auto value = braced(T::iid);
};
template <parameterized_type T>
struct signature_of<T> {
    static constexpr auto value = T::signature;
};
template <class_tag T>
struct signature_of<T> {
    static constexpr auto value = class_signature(T::class_name, T::default_interface::iid);
};
template <enum_tag T>
struct signature_of<T> {
    static constexpr auto value = enum_signature(T::enum_name, signature_v<typename T::underlying>);
};
template <struct_tag T>
struct signature_of<T> {
    static constexpr auto value = T::struct_signature;
};

// The untyped object, as a type argument (TypedEventHandler<GattSession, Object>).
struct object_type {};
template <>
struct signature_of<object_type> {
    static constexpr fixed_string value{"cinterface(IInspectable)"};
};

// The C type a value of T crosses the ABI as.
template <class T>
struct abi_of {
    using type = T;
};
template <interface_type T>
struct abi_of<T> {
    using type = T*;
};
template <parameterized_type T>
struct abi_of<T> {
    using type = T*;
};
template <class_tag T>
struct abi_of<T> {
    using type = typename T::default_interface*;
};
template <enum_tag T>
struct abi_of<T> {
    using type = typename T::underlying;
};
template <struct_tag T>
struct abi_of<T> {
    using type = typename T::layout;
};
template <>
struct abi_of<object_type> {
    using type = ::IInspectable*;
};
template <>
struct abi_of<bool> {
    using type = ::boolean;
};
template <>
struct abi_of<string_type> {
    using type = HSTRING;
};
template <>
struct abi_of<iid> {
    using type = GUID;
};
template <class T>
using abi_t = typename abi_of<T>::type;

// The platform's GUID for an interface id.
constexpr GUID to_guid(const iid& id) {
    return GUID{
        id.data1,
        id.data2,
        id.data3,
        {id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]}};
}

template <class I>
inline const GUID guid_of = to_guid(I::iid);

}  // namespace vwinrt::abi
