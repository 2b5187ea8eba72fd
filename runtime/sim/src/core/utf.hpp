#pragma once

#include <string>
#include <string_view>

namespace sim {
std::u16string utf8ToUtf16(std::string_view text);  // throws std::invalid_argument on bad UTF-8
// As a receiver reads text off the air: each byte that begins no UTF-8
// sequence becomes U+FFFD.
std::u16string utf8ToUtf16Replacing(std::string_view text);
}  // namespace sim
