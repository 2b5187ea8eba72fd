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

// A variant's value of type T, read in place.
template <class T>
PropertyValue readInside(sdbus::Message& message, const std::string& contents) {
    T value{};
    message.enterVariant(contents);
    message >> value;
    message.exitVariant();
    return value;
}

// The variant at the message's cursor: its plain types read in place, the
// dictionaries through an sdbus::Variant and decode().
PropertyValue readVariant(sdbus::Message& message) {
    std::string type, contents;
    message.peekType(type, contents);
    if (contents == "ay") return readInside<Bytes>(message, contents);
    if (contents == "q") return readInside<uint16_t>(message, contents);
    if (contents == "b") return readInside<bool>(message, contents);
    if (contents == "n") return readInside<int16_t>(message, contents);
    if (contents == "s") return readInside<std::string>(message, contents);
    if (contents == "o") return readInside<sdbus::ObjectPath>(message, contents);
    if (contents == "as") return readInside<std::vector<std::string>>(message, contents);
    sdbus::Variant variant;
    message >> variant;
    return decode(variant);
}

}  // namespace

// As sdbus-c++ reads a dictionary: entries until the first that is not one.
Properties readProperties(sdbus::Message& message) {
    Properties out;
    if (!message.enterContainer("{sv}")) return out;
    while (message.enterDictEntry("sv")) {
        std::string name;
        message >> name;
        auto value = readVariant(message);
        out.emplace(std::move(name), std::move(value));
        message.exitDictEntry();
    }
    message.clearFlags();
    message.exitContainer();
    return out;
}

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
