// The platform's strings (HSTRING) and the surface's UTF-16 texts.
#pragma once

#include <winstring.h>

#include <string_view>

#include "vostrel_rt/base.hpp"

namespace vwinrt {

// An HSTRING owned for the length of a call.
class owned_hstring {
public:
    explicit owned_hstring(std::u16string_view text);
    owned_hstring(const owned_hstring&) = delete;
    owned_hstring& operator=(const owned_hstring&) = delete;
    ~owned_hstring();
    HSTRING get() const { return handle_; }

private:
    HSTRING handle_ = nullptr;
};

// Copies the text of an HSTRING the callee handed out, and deletes it.
rt::hstring take_hstring(HSTRING handed_out);

}  // namespace vwinrt
