// A notification's event message and the lines of its road, written out by
// hand from the layout (address, the two UUID text fields with their zero
// bytes, the value's length, the value; the message header before them), so
// that they do not share a writer with the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/host_library.hpp"
#include "support/little_endian_bytes.hpp"

namespace host {

// "AB:CD:..": the form of every byte dump in the log.
inline std::string hexDump(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) text += fmt::format("{}{:02X}", i == 0 ? "" : ":", bytes[i]);
    return text;
}

// The message of an event: type and payload length, then the payload.
inline std::vector<uint8_t> eventMessage(uint32_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m;
    appendLittleEndian(m, type, 4);
    appendLittleEndian(m, payload.size(), 4);
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// The CharacteristicChanged payload; the UUID texts are the 36 characters.
inline std::vector<uint8_t> changedPayload(uint64_t address, std::string_view service, std::string_view characteristic,
                                           const std::vector<uint8_t>& value) {
    std::vector<uint8_t> p;
    appendLittleEndian(p, address, 8);
    for (std::string_view text : {service, characteristic}) {
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
    }
    appendLittleEndian(p, value.size(), 4);
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

// The four lines of the producing side of one notification: the handler's
// two around onEvent's two.
inline std::vector<LogLine> notificationLines(uint64_t address, std::string_view service,
                                              std::string_view characteristic, const std::vector<uint8_t>& value) {
    constexpr const char* kChangeTag = "NATIVE:onCharacteristicChange";
    constexpr const char* kOnEventTag = "NATIVE:onEvent";
    const auto payload = changedPayload(address, service, characteristic, value);
    const auto message = eventMessage(1, payload);
    const std::string where =
        fmt::format("characteristic {} of service {} for device {:016X}", characteristic, service, address);
    return {
        {3, kChangeTag, fmt::format("Received data from {}, length {}, data {}", where, value.size(), hexDump(value))},
        {4, kOnEventTag,
         fmt::format("Got Event -> eventType: 1, of size {} with {}", payload.size(), hexDump(payload))},
        {4, kOnEventTag,
         fmt::format("Wrote Event -> eventType: 1, dataLength: {}, data {}", message.size(), hexDump(message))},
        {3, kChangeTag, fmt::format("Wrote data from {}, length {}, data {}", where, payload.size(), hexDump(payload))},
    };
}

}  // namespace host
