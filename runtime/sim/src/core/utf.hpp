#pragma once

#include <string>
#include <string_view>

namespace sim {
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);  // throws std::invalid_argument on bad UTF-8
}  // namespace sim
