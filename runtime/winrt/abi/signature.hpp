// Type signatures of runtime types, and the interface id a parameterized
// interface takes from its signature: SHA-1 over the parameterized-interface
// namespace id 11f47ad5-7b73-42c0-abae-878b1e16adee (its 16 bytes, big
// endian) followed by the signature's UTF-8 text, the first 16 bytes of the
// digest read big endian, with the version 5 and variant bits set. Platform
// neutral, so the derivation is tested on every build.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sha1.hpp"

namespace vwinrt::abi {

// An interface id, laid out like the platform's GUID.
struct iid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
    friend constexpr bool operator==(const iid&, const iid&) = default;
};

// A compile-time text; signatures are concatenations of these.
template <size_t N>
struct fixed_string {
    std::array<char, N> chars{};
    constexpr fixed_string() = default;
    constexpr fixed_string(const char (&text)[N + 1]) { std::copy_n(text, N, chars.begin()); }  // NOLINT
    constexpr std::string_view view() const { return {chars.data(), N}; }
};
template <size_t M>
fixed_string(const char (&)[M]) -> fixed_string<M - 1>;

template <size_t A, size_t B>
constexpr fixed_string<A + B> operator+(const fixed_string<A>& a, const fixed_string<B>& b) {
    fixed_string<A + B> out;
    std::copy_n(a.chars.begin(), A, out.chars.begin());
    std::copy_n(b.chars.begin(), B, out.chars.begin() + A);
    return out;
}

namespace signature_detail {

constexpr char hex_digit(uint32_t v) { return "0123456789abcdef"[v & 0xF]; }

template <size_t Digits>
constexpr void put_hex(std::array<char, 38>& out, size_t at, uint32_t v) {
    for (size_t i = 0; i < Digits; ++i) out[at + i] = hex_digit(v >> (4 * (Digits - 1 - i)));
}

}  // namespace signature_detail

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case: how an id appears in
// a signature.
constexpr fixed_string<38> braced(const iid& id) {
    using namespace signature_detail;
    fixed_string<38> out;
    auto& c = out.chars;
    c[0] = '{';
    put_hex<8>(c, 1, id.data1);
    c[9] = '-';
    put_hex<4>(c, 10, id.data2);
    c[14] = '-';
    put_hex<4>(c, 15, id.data3);
    c[19] = '-';
    put_hex<2>(c, 20, id.data4[0]);
    put_hex<2>(c, 22, id.data4[1]);
    c[24] = '-';
    for (size_t i = 0; i < 6; ++i) put_hex<2>(c, 25 + 2 * i, id.data4[2 + i]);
    c[37] = '}';
    return out;
}

// The id a parameterized interface instance takes from its signature.
constexpr iid derived_iid(std::string_view signature) {
    constexpr std::array<char, 16> pinterface_namespace{'\x11', '\xf4', '\x7a', '\xd5', '\x7b', '\x73', '\x42', '\xc0',
                                                        '\xab', '\xae', '\x87', '\x8b', '\x1e', '\x16', '\xad', '\xee'};
    const sha1_digest d = sha1({pinterface_namespace.data(), pinterface_namespace.size()}, signature);
    iid out;
    out.data1 = uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | uint32_t{d[3]};
    out.data2 = static_cast<uint16_t>(d[4] << 8 | d[5]);
    out.data3 = static_cast<uint16_t>(((d[6] << 8 | d[7]) & 0x0FFF) | 0x5000);
    for (size_t i = 0; i < 8; ++i) out.data4[i] = d[8 + i];
    out.data4[0] = static_cast<uint8_t>((out.data4[0] & 0x3F) | 0x80);
    return out;
}

// The signature of a type used as a type argument. Specialised beside each
// type: fundamental types here, interfaces, classes, enumerations and
// structures in their namespace's header.
template <class T>
struct signature_of;

template <class T>
inline constexpr auto signature_v = signature_of<T>::value;

// Signatures of the kinds of types.
constexpr auto interface_signature(const iid& id) { return braced(id); }
template <size_t N>
constexpr auto class_signature(const fixed_string<N>& name, const iid& default_interface) {
    return fixed_string("rc(") + name + fixed_string(";") + braced(default_interface) + fixed_string(")");
}
template <size_t N, size_t U>
constexpr auto enum_signature(const fixed_string<N>& name, const fixed_string<U>& underlying) {
    return fixed_string("enum(") + name + fixed_string(";") + underlying + fixed_string(")");
}
constexpr auto delegate_signature(const iid& id) { return fixed_string("delegate(") + braced(id) + fixed_string(")"); }
template <class... Args>
constexpr auto pinterface_signature(const iid& generic, const Args&... args) {
    return fixed_string("pinterface(") + braced(generic) + ((fixed_string(";") + args) + ...) + fixed_string(")");
}

// The id of a parameterized interface `generic` over the type arguments.
template <class... Args>
constexpr iid pinterface_iid(const iid& generic) {
    return derived_iid(pinterface_signature(generic, signature_v<Args>...).view());
}

template <>
struct signature_of<bool> {
    static constexpr fixed_string value{"b1"};
};
template <>
struct signature_of<uint8_t> {
    static constexpr fixed_string value{"u1"};
};
template <>
struct signature_of<int16_t> {
    static constexpr fixed_string value{"i2"};
};
template <>
struct signature_of<int32_t> {
    static constexpr fixed_string value{"i4"};
};
template <>
struct signature_of<uint32_t> {
    static constexpr fixed_string value{"u4"};
};
template <>
struct signature_of<int64_t> {
    static constexpr fixed_string value{"i8"};
};
template <>
struct signature_of<uint64_t> {
    static constexpr fixed_string value{"u8"};
};
template <>
struct signature_of<iid> {
    static constexpr fixed_string value{"g16"};
};

// The platform's text type as a type argument.
struct string_type {};
template <>
struct signature_of<string_type> {
    static constexpr fixed_string value{"string"};
};

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at compile time, so that ids
// are written as they are published.
namespace signature_detail {
constexpr uint32_t hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    throw "not a hexadecimal digit";  // a compile error in a constant expression
}
constexpr uint32_t hex_run(std::string_view text, size_t at, size_t digits) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) v = v << 4 | hex_value(text[at + i]);
    return v;
}
}  // namespace signature_detail

constexpr iid parse_iid(std::string_view text) {
    using namespace signature_detail;
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "not an interface id";
    iid out;
    out.data1 = hex_run(text, 0, 8);
    out.data2 = static_cast<uint16_t>(hex_run(text, 9, 4));
    out.data3 = static_cast<uint16_t>(hex_run(text, 14, 4));
    out.data4[0] = static_cast<uint8_t>(hex_run(text, 19, 2));
    out.data4[1] = static_cast<uint8_t>(hex_run(text, 21, 2));
    for (size_t i = 0; i < 6; ++i) out.data4[2 + i] = static_cast<uint8_t>(hex_run(text, 24 + 2 * i, 2));
    return out;
}

}  // namespace vwinrt::abi
