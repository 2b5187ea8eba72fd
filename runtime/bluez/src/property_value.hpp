// BlueZ's property values as plain data, decoded once as they arrive: a
// value can then be copied to any thread and read there, which an
// sdbus::Variant cannot (its copies share one message and its cursor).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sdbus-c++/Message.h>
#include <sdbus-c++/Types.h>

namespace vbz {

using Bytes = std::vector<uint8_t>;

// The types of the properties this runtime reads. The dictionaries of
// advertised data hold byte arrays; any other type is kept as "unknown".
using PropertyValue = std::variant<std::monostate, bool, uint8_t, int16_t, uint16_t, int32_t, uint32_t, std::string,
                                   sdbus::ObjectPath, std::vector<std::string>, Bytes, std::map<std::string, Bytes>,
                                   std::map<uint16_t, Bytes>, std::map<uint8_t, Bytes>>;

// Looked up by any string form (std::less<>): a handler's question names
// its interface and property without making strings of them.
using Properties = std::map<std::string, PropertyValue, std::less<>>;
using Interfaces = std::map<std::string, Properties, std::less<>>;

// The wire forms, as sdbus-c++ reads them from a message.
using WireProperties = std::map<std::string, sdbus::Variant>;
using WireInterfaces = std::map<std::string, WireProperties>;
using WireObjects = std::map<sdbus::ObjectPath, WireInterfaces>;

PropertyValue decode(const sdbus::Variant& value);
Properties decode(const WireProperties& properties);
Interfaces decode(const WireInterfaces& interfaces);

// The same as reading WireProperties from the message and decoding them,
// without an sdbus::Variant (a message of its own) for each plain value.
Properties readProperties(sdbus::Message& message);

// A property's value when present and of type T.
template <class T>
std::optional<T> valueIn(const Properties& properties, std::string_view name) {
    const auto found = properties.find(name);
    if (found == properties.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    return std::nullopt;
}

}  // namespace vbz
