/*
 * Sorts a failed BlueZ call by its D-Bus error name. For attribute operations the name is tried
 * first, then an ATT code in the message text, and what is left counts as unreachable. For
 * everything else the name selects an HRESULT that carries BlueZ's own text. The two meet at an
 * operation in progress, which the attribute path throws as a platform failure.
 */
#include "errors.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

namespace vbz {
namespace {

// ATT error codes of the core specification.
constexpr uint8_t kReadNotPermitted = 0x02;
constexpr uint8_t kWriteNotPermitted = 0x03;
constexpr uint8_t kInsufficientAuthentication = 0x05;
constexpr uint8_t kRequestNotSupported = 0x06;
constexpr uint8_t kInvalidOffset = 0x07;
constexpr uint8_t kInvalidAttributeValueLength = 0x0D;
constexpr uint8_t kCccdImproperlyConfigured = 0xFD;

struct NamedProtocolError {
    std::string_view name;
    uint8_t code;
};

constexpr std::array<NamedProtocolError, 5> kNamedErrors{{
    {"org.bluez.Error.NotAuthorized", kInsufficientAuthentication},
    {"org.bluez.Error.NotSupported", kRequestNotSupported},
    {"org.bluez.Error.InvalidOffset", kInvalidOffset},
    {"org.bluez.Error.InvalidValueLength", kInvalidAttributeValueLength},
    {"org.bluez.Error.ImproperlyConfigured", kCccdImproperlyConfigured},
}};

// Newer BlueZ names the device's answer in the message: "... ATT error: 0x0e".
std::optional<uint8_t> attCodeInMessage(std::string_view message) {
    constexpr std::string_view kMarker = "ATT error: 0x";
    const auto at = message.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    // At most two characters are parsed, as hexadecimal: "0e" gives 14, and "5)" gives 5 because
    // parsing stops at the bracket. No digits, or a zero, gives no code.
    const std::string digits(message.substr(at + kMarker.size(), 2));
    char* end = nullptr;
    const long code = std::strtol(digits.c_str(), &end, 16);
    if (end == digits.c_str() || code <= 0 || code > 0xFF) return std::nullopt;
    return static_cast<uint8_t>(code);
}

}  // namespace

AttributeFailure attributeFailure(const sdbus::Error& error, AttributeAccess access) {
    const std::string_view name = error.getName();
    if (name == "org.bluez.Error.InProgress") throw platformFailure(error);
    // BlueZ uses this one name for reads and writes alike, so it cannot sit in the table: the
    // caller's access chooses between 0x02 and 0x03.
    if (name == "org.bluez.Error.NotPermitted")
        return {rt::GattCommunicationStatus::ProtocolError,
                access == AttributeAccess::Read ? kReadNotPermitted : kWriteNotPermitted};
    for (const auto& named : kNamedErrors)
        if (name == named.name) return {rt::GattCommunicationStatus::ProtocolError, named.code};
    // Reached only by names not matched above, such as org.bluez.Error.Failed, so a known name
    // wins over the text.
    if (auto code = attCodeInMessage(error.getMessage())) return {rt::GattCommunicationStatus::ProtocolError, code};
    // Not connected, no reply, the object gone, any other failure: the device
    // could not be reached.
    return {rt::GattCommunicationStatus::Unreachable, std::nullopt};
}

rt::hresult_error platformFailure(const sdbus::Error& error) {
    const std::string_view name = error.getName();
    std::u16string message;
    // Goes through unsigned char so that a byte above 0x7F is not sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (char c : error.getName() + ": " + error.getMessage())
        message += static_cast<char16_t>(static_cast<unsigned char>(c));
    if (name == "org.bluez.Error.NotConnected" || name == "org.freedesktop.DBus.Error.NoReply")
        return rt::hresult_error(rt::hr::device_not_connected, message);
    if (name == "org.bluez.Error.InvalidArguments") return rt::hresult_error(rt::hr::invalid_arg, message);
    if (name == "org.bluez.Error.NotReady" || name == "org.bluez.Error.InProgress")
        return rt::hresult_error(rt::hr::illegal_method_call, message);
    return rt::hresult_error(rt::hr::fail, message);
}

}  // namespace vbz
