#include "property_value.hpp"

namespace vbz {
namespace {

template <class Key>
std::map<Key, Bytes> bytesByKey(const sdbus::Variant& value) {
    std::map<Key, Bytes> out;
    for (const auto& entry : value.get<std::map<Key, sdbus::Variant>>()) {
        const sdbus::Variant& inner = entry.second;
        out[entry.first] = inner.containsValueOfType<Bytes>() ? inner.get<Bytes>() : Bytes{};
    }
    return out;
}

template <class T>
bool holds(const sdbus::Variant& value) {
    return value.containsValueOfType<T>();
}

}  // namespace

PropertyValue decode(const sdbus::Variant& value) {
    if (holds<bool>(value)) return value.get<bool>();
    if (holds<uint8_t>(value)) return value.get<uint8_t>();
    if (holds<int16_t>(value)) return value.get<int16_t>();
    if (holds<uint16_t>(value)) return value.get<uint16_t>();
    if (holds<int32_t>(value)) return value.get<int32_t>();
    if (holds<uint32_t>(value)) return value.get<uint32_t>();
    if (holds<std::string>(value)) return value.get<std::string>();
    if (holds<sdbus::ObjectPath>(value)) return value.get<sdbus::ObjectPath>();
    if (holds<std::vector<std::string>>(value)) return value.get<std::vector<std::string>>();
    if (holds<Bytes>(value)) return value.get<Bytes>();
    if (holds<std::map<std::string, sdbus::Variant>>(value)) return bytesByKey<std::string>(value);
    if (holds<std::map<uint16_t, sdbus::Variant>>(value)) return bytesByKey<uint16_t>(value);
    if (holds<std::map<uint8_t, sdbus::Variant>>(value)) return bytesByKey<uint8_t>(value);
    return std::monostate{};
}

Properties decode(const WireProperties& properties) {
    Properties out;
    for (const auto& [name, value] : properties) out[name] = decode(value);
    return out;
}

Interfaces decode(const WireInterfaces& interfaces) {
    Interfaces out;
    for (const auto& [name, properties] : interfaces) out[name] = decode(properties);
    return out;
}

}  // namespace vbz
