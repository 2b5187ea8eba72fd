/*
 * Turns D-Bus values into PropertyValue by two routes that have to give the same result. decode()
 * works from an sdbus::Variant, while readProperties() walks the message itself with sd-bus calls
 * and falls back to decode() for types that isPlain() does not list. On the second route every
 * container entered must be left again, since the next read starts where the cursor stands.
 * Failures from sd-bus pass through checked() and surface as sdbus::Error.
 */
#include "property_value.hpp"

#include <string_view>

#include "raw_message.hpp"

namespace vbz {
namespace {

template <class Key>
std::map<Key, Bytes> bytesByKey(const sdbus::Variant& value) {
    std::map<Key, Bytes> out;
    for (const auto& entry : value.get<std::map<Key, sdbus::Variant>>()) {
        const sdbus::Variant& inner = entry.second;
        // An entry that holds something other than a byte array keeps its key, with empty bytes.
        out[entry.first] = inner.containsValueOfType<Bytes>() ? inner.get<Bytes>() : Bytes{};
    }
    return out;
}

template <class T>
bool holds(const sdbus::Variant& value) {
    return value.containsValueOfType<T>();
}

// sd-bus's failures as sdbus-c++ reports them, so that a signal of another
// shape is dropped as any other.
int checked(int result) {
    if (result < 0) throw sdbus::Error("org.freedesktop.DBus.Error.InvalidSignature", "unexpected signal contents");
    // Non-negative results are passed on because callers need them: 0 means there was nothing more
    // to read.
    return result;
}

// Wire is the type sd-bus writes into, T the one that is kept. They differ for booleans, which
// sd-bus stores as an int; a bool would be too small to receive it.
template <class T, class Wire = T>
PropertyValue readBasic(sd_bus_message* message, char type) {
    Wire value{};
    checked(sd_bus_message_read_basic(message, type, &value));
    return static_cast<T>(value);
}

std::string readText(sd_bus_message* message, char type) {
    const char* text = nullptr;
    checked(sd_bus_message_read_basic(message, type, &text));
    // The text belongs to the message, so it is copied into a string here.
    return text ? text : "";
}

// Expects contents that isPlain() accepted, with the cursor already inside the variant. Whatever
// matches no branch is read as an array of strings.
PropertyValue readPlain(sd_bus_message* message, std::string_view contents) {
    if (contents == "ay") {
        const void* data = nullptr;
        size_t size = 0;
        checked(sd_bus_message_read_array(message, 'y', &data, &size));
        // The array is read in one call and points into the message; the copy lets the value
        // outlive it.
        const auto* bytes = static_cast<const uint8_t*>(data);
        return Bytes(bytes, bytes + size);
    }
    if (contents == "q") return readBasic<uint16_t>(message, 'q');
    if (contents == "b") return readBasic<bool, int>(message, 'b');
    if (contents == "y") return readBasic<uint8_t>(message, 'y');
    if (contents == "n") return readBasic<int16_t>(message, 'n');
    if (contents == "i") return readBasic<int32_t>(message, 'i');
    if (contents == "u") return readBasic<uint32_t>(message, 'u');
    if (contents == "s") return readText(message, 's');
    if (contents == "o") return sdbus::ObjectPath(readText(message, 'o'));
    std::vector<std::string> texts;
    checked(sd_bus_message_enter_container(message, 'a', "s"));
    while (true) {
        const char* text = nullptr;
        // 0 marks the end of the array, so an empty array gives an empty vector.
        if (checked(sd_bus_message_read_basic(message, 's', &text)) == 0) break;
        texts.emplace_back(text);
    }
    checked(sd_bus_message_exit_container(message));
    return texts;
}

bool isPlain(std::string_view contents) {
    // Must agree with the branches of readPlain(): a type added only here would be read there as
    // "as".
    for (const char* plain : {"ay", "q", "b", "y", "n", "i", "u", "s", "o", "as"})
        if (contents == plain) return true;
    return false;
}

// The variant at the message's cursor: its plain types read in place, the
// dictionaries (and any other type) through an sdbus::Variant and decode().
PropertyValue readVariant(sdbus::Message& message) {
    sd_bus_message* raw = RawMessage::of(message);
    char type = 0;
    const char* contents = nullptr;
    // Peeking leaves the cursor in place, so the fallback below can still read the variant from
    // its start.
    checked(sd_bus_message_peek_type(raw, &type, &contents));
    if (type == 'v' && contents && isPlain(contents)) {
        checked(sd_bus_message_enter_container(raw, 'v', contents));
        PropertyValue value = readPlain(raw, contents);
        checked(sd_bus_message_exit_container(raw));
        return value;
    }
    sdbus::Variant variant;
    message >> variant;
    return decode(variant);
}

}  // namespace

// As sdbus-c++ reads a dictionary: entries until the first that is not one,
// the first of two under one name kept.
Properties readProperties(sdbus::Message& message) {
    sd_bus_message* raw = RawMessage::of(message);
    Properties out;
    // No array at the cursor gives an empty result, not an error.
    if (checked(sd_bus_message_enter_container(raw, 'a', "{sv}")) == 0) return out;
    while (checked(sd_bus_message_enter_container(raw, 'e', "sv")) > 0) {
        // Name, value and exit must follow in this order, as raw and message advance through the
        // same entry.
        std::string name = readText(raw, 's');
        auto value = readVariant(message);
        out.emplace(std::move(name), std::move(value));
        checked(sd_bus_message_exit_container(raw));
    }
    checked(sd_bus_message_exit_container(raw));
    return out;
}

// Each test is for an exact type with no conversion between number widths, so a uint16_t is never
// found by asking valueIn for a uint32_t. A type not listed becomes monostate: the property is
// then present, but without a readable value.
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
    // The key type picks the map: an entry 1 with bytes 02 03 under a uint16_t key becomes {1: {2,
    // 3}}.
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
    // An interface without properties still gets its entry, so its presence is not lost.
    for (const auto& [name, properties] : interfaces) out[name] = decode(properties);
    return out;
}

}  // namespace vbz
