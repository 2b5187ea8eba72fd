// UUID text: the one form the library writes and the forms it accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <vostrel_rt/base.hpp>

namespace vnb {

inline constexpr uint32_t kUuidTextFieldSize = 37;  // 36 characters and a zero byte

// Writes the 37-byte field; throws std::runtime_error("Buffer size is too small
// to hold UUID string") without writing when destinationSize < 37. Allocates
// nothing.
void writeUuidText(char* destination, uint32_t destinationSize, const rt::guid& guid);

// The 36-character lower-case form.
std::string uuidToString(const rt::guid& guid);

// The longest text parseUuidText accepts; a host's text is never read
// beyond one character more.
inline constexpr size_t kLongestUuidText = 38;

// The host's UUID text for a log line: the text itself when it ends within
// the longest accepted form, "(null)" for none, and a fixed note for a text
// that runs on (which is not read any further).
const char* uuidTextForLog(const char* text) noexcept;

// Accepts 36 characters, or 38 in braces or parentheses, any case; reads at
// most kLongestUuidText + 1 characters, so a text that runs on is refused
// without being read to its end. Throws
// std::invalid_argument("value is not a valid GUID string") or
// std::invalid_argument("Character is not a hexadecimal digit").
rt::guid parseUuidText(const char* text);

// The GUID of a UUID text from the host. Text that parseUuidText refuses is
// not a caught failure: the level-0 conversion line under `tag`, and nothing.
std::optional<rt::guid> convertHostUuidText(const char* text, const char* tag);

}  // namespace vnb
