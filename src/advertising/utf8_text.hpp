// The platform's UTF-16 texts as the UTF-8 the host reads.
#pragma once

#include <string>
#include <string_view>

namespace vnb {

// An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace vnb
