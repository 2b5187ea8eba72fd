// The texts of the world JSON: hexadecimal values and UUIDs, as every area's
// section of the world writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <vostrel_rt/base.hpp>

namespace sim {

// `digits` (at most 16) as a number; `what` names the value in the error of a
// bad `text` ("a UUID", ...): throws std::invalid_argument.
uint64_t hexValue(std::string_view digits, const std::string& text, const char* what);

// "0000180d-0000-1000-8000-00805f9b34fb" from "180D", "0x180D" or the full
// 36-character form; throws std::invalid_argument.
rt::guid parseWorldUuid(const std::string& text);

}  // namespace sim
