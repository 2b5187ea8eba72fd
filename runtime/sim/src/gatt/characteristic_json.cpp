// A characteristic of the world JSON: UUID, properties, value and behaviour.
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/world_text.hpp"
#include "gatt/characteristic.hpp"

namespace sim {
namespace {

using json = nlohmann::json;

// Turns one characteristic's JSON into a spec, checking it strictly on the way. The spec gets its
// UUID, properties and initial value in parsed form, while the remaining fields stay as raw JSON
// in its behaviour. parseCharacteristicBehaviour reads that JSON; it also runs once during
// loading, purely to report errors early. Unknown field names are refused both at the top level
// and inside "notify", so a misspelt field cannot silently fall back to a default.
std::invalid_argument bad(const std::string& what) { return std::invalid_argument("characteristic: " + what); }

// Returns -1 for a character that is not a hexadecimal digit; parseBytes relies on that sign to
// reject the text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::array<std::pair<const char*, rt::GattCharacteristicProperties>, 10> kPropertyNames{{
    {"Broadcast", 1},
    {"Read", 2},
    {"WriteWithoutResponse", 4},
    {"Write", 8},
    {"Notify", 16},
    {"Indicate", 32},
    {"AuthenticatedSignedWrites", 64},
    {"ExtendedProperties", 128},
    {"ReliableWrites", 256},
    {"WritableAuxiliaries", 512},
}};

rt::GattCharacteristicProperties parseProperties(const json& value) {
    // A number is taken as the finished bit mask, without checking it against the names. A
    // negative number is not unsigned, so it falls through to the error below.
    if (value.is_number_unsigned()) return value.get<rt::GattCharacteristicProperties>();
    if (!value.is_array()) throw bad("'properties' must be a number or a list of names");
    // Names are combined by OR: ["Read", "Notify"] gives 2 | 16 = 18. Repeating a name changes
    // nothing, and an empty list gives 0.
    rt::GattCharacteristicProperties bits = 0;
    for (const auto& name : value) {
        bool known = false;
        for (const auto& [text, bit] : kPropertyNames) {
            // The type test comes first because get<std::string> throws on other types. An entry
            // that is not text thus ends as an unknown property. The match is case-sensitive.
            if (name.is_string() && name.get<std::string>() == text) {
                bits |= bit;
                known = true;
            }
        }
        if (!known) throw bad("unknown property " + name.dump());
    }
    return bits;
}

// A list of byte values, or hexadecimal text "AA:BB" (separators ':' or ' '
// optional).
std::vector<uint8_t> parseBytes(const json& value, const char* field) {
    std::vector<uint8_t> bytes;
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        // Holds the first digit of a pair, or -1 when the next digit starts a new byte. Separators
        // do not reset it, so "1:2" reads as the single byte 0x12.
        int high = -1;
        for (char c : text) {
            if (c == ':' || c == ' ') continue;
            int digit = hexDigit(c);
            if (digit < 0) throw bad(std::string("'") + field + "' is not hexadecimal text: '" + text + "'");
            if (high < 0) {
                high = digit;
            } else {
                // For "A5", high is 10 and digit is 5, so 10 << 4 | 5 = 165.
                bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
                high = -1;
            }
        }
        // A digit left without a partner, as in "ABC", is an error rather than a half-filled byte.
        if (high >= 0) throw bad(std::string("'") + field + "' has an odd number of digits: '" + text + "'");
        return bytes;
    }
    if (!value.is_array()) throw bad(std::string("'") + field + "' must be a list of bytes or hexadecimal text");
    for (const auto& b : value) {
        // The value is compared at 64 bits before it is narrowed, so 256 is refused instead of
        // wrapping to 0. Negative numbers and fractions fail the first test.
        if (!b.is_number_unsigned() || b.get<uint64_t>() > 255)
            throw bad(std::string("'") + field + "' holds a value that is not a byte: " + b.dump());
        bytes.push_back(b.get<uint8_t>());
    }
    return bytes;
}

// Both fields are optional. Without them the script answers 0 to every request, from the defaults
// of StatusScript.
StatusScript parseStatuses(const json& object, const char* steadyField, const char* scriptField) {
    StatusScript script;
    if (object.contains(steadyField)) script.steady = object.at(steadyField).get<int32_t>();
    if (object.contains(scriptField)) {
        for (const auto& s : object.at(scriptField)) script.next.push_back(s.get<int32_t>());
    }
    return script;
}

NotificationScript parseNotification(const json& value) {
    if (!value.is_object()) throw bad("'notify' must be an object");
    NotificationScript script;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto& key = it.key();
        if (key != "intervalMs" && key != "values" && key != "generator" && key != "length")
            throw bad("unknown field 'notify." + key + "'");
    }
    double ms = value.contains("intervalMs") ? value.at("intervalMs").get<double>() : 0.0;
    if (ms < 0) throw bad("'notify.intervalMs' must not be negative");
    // Fractions of a millisecond count: 0.5 becomes 500 microseconds. Anything below one
    // microsecond is cut to 0, which means no automatic notifications.
    script.interval = std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0));
    if (value.contains("values")) {
        for (const auto& v : value.at("values")) script.values.push_back(parseBytes(v, "notify.values"));
    }
    std::string generator = value.contains("generator") ? value.at("generator").get<std::string>() : std::string();
    if (generator == "heartRate") {
        script.generator = vsim::NotificationGenerator::HeartRate;
    } else if (generator == "counter") {
        script.generator = vsim::NotificationGenerator::Counter;
    } else if (!generator.empty()) {
        throw bad("unknown generator '" + generator + "'");
    }
    if (value.contains("length")) script.generatedLength = value.at("length").get<uint32_t>();
    // Checked even when "length" is absent; the default of 4 passes.
    if (script.generatedLength == 0 || script.generatedLength > 512) throw bad("'notify.length' must be 1 to 512");
    // A timer with nothing to send is refused. The reverse is allowed: values or a generator
    // without an interval are accepted.
    if (script.interval.count() > 0 && script.values.empty() && script.generator == vsim::NotificationGenerator::None)
        throw bad("'notify' with an interval needs 'values' or a 'generator'");
    return script;
}

// A new top-level field must be added here and the array size raised with it. Too large a size
// would leave a null pointer for the name comparison to read. "comment" is accepted but no parser
// reads it.
constexpr std::array<const char*, 13> kKnownFields{
    "uuid",         "properties",  "value",         "valueText",        "readStatus",
    "readStatuses", "writeStatus", "writeStatuses", "descriptorStatus", "descriptorStatuses",
    "notify",       "echo",        "comment",
};

}  // namespace

CharacteristicSpec parseCharacteristicSpec(const nlohmann::json& value) {
    if (!value.is_object()) throw bad("each characteristic must be an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
        bool known = false;
        for (const char* field : kKnownFields) known = known || it.key() == field;
        if (!known) throw bad("unknown field '" + it.key() + "'");
    }
    if (!value.contains("uuid") || !value.at("uuid").is_string()) throw bad("'uuid' (text) is required");
    CharacteristicSpec spec;
    spec.uuid = parseWorldUuid(value.at("uuid").get<std::string>());
    if (value.contains("properties")) spec.properties = parseProperties(value.at("properties"));
    if (value.contains("value")) spec.value = parseBytes(value.at("value"), "value");
    // Handled after "value", so the text wins when both are present. Its bytes are copied without
    // a terminator: "Hi" gives 72, 105.
    if (value.contains("valueText")) {
        auto text = value.at("valueText").get<std::string>();
        spec.value.assign(text.begin(), text.end());
    }
    // Starts as an object so that the behaviour is never null, even if no field is copied into it.
    spec.behaviour = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        // A field that gets its own place in the spec must be excluded here, otherwise it would
        // also be copied into the behaviour.
        if (it.key() != "uuid" && it.key() != "properties" && it.key() != "value" && it.key() != "valueText")
            spec.behaviour[it.key()] = it.value();
    }
    // The result is thrown away; only the exceptions matter. Without this call a bad "notify" or
    // "echo" would surface only when the behaviour is parsed for use.
    parseCharacteristicBehaviour(spec.behaviour);  // reject a bad world while it loads
    return spec;
}

CharacteristicBehaviour parseCharacteristicBehaviour(const nlohmann::json& value) {
    CharacteristicBehaviour behaviour;
    // Null stands for no behaviour at all: steady status 0, no notifications by itself and no
    // echo.
    if (value.is_null()) return behaviour;
    behaviour.read = parseStatuses(value, "readStatus", "readStatuses");
    behaviour.write = parseStatuses(value, "writeStatus", "writeStatuses");
    behaviour.descriptor = parseStatuses(value, "descriptorStatus", "descriptorStatuses");
    if (value.contains("notify")) behaviour.notification = parseNotification(value.at("notify"));
    if (value.contains("echo")) behaviour.echoTo = parseWorldUuid(value.at("echo").get<std::string>());
    return behaviour;
}

}  // namespace sim
