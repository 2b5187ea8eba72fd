#pragma once

#include <string>
#include <string_view>

namespace sim {
std::u16string utf8ToUtf16(std::string_view text);  // throws std::invalid_argument on bad UTF-8
}  // namespace sim
