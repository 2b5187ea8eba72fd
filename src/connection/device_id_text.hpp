// A device's runtime id text (UTF-16) as the 8-bit text of log lines and
// event payloads.
#pragma once

#include <string>

#include <vostrel_rt/base.hpp>

namespace vnb {

// UTF-8; an unpaired surrogate becomes U+FFFD.
std::string deviceIdText(const rt::hstring& deviceId);

}  // namespace vnb
