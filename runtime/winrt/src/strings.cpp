#include "strings.hpp"

#include "failure.hpp"

namespace vwinrt {

owned_hstring::owned_hstring(std::u16string_view text) {
    // The casts between the two character types here and in take_hstring rely on equal sizes.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    check(
        WindowsCreateString(reinterpret_cast<const wchar_t*>(text.data()), static_cast<UINT32>(text.size()), &handle_));
}

owned_hstring::~owned_hstring() { WindowsDeleteString(handle_); }

rt::hstring take_hstring(HSTRING handed_out) {
    // Deleted however the copy ends: its allocation may throw.
    const struct deleted_at_end {
        HSTRING handle;
        ~deleted_at_end() { WindowsDeleteString(handle); }
    } owned{handed_out};
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(owned.handle, &length);
    return rt::hstring(reinterpret_cast<const char16_t*>(raw), length);
}

}  // namespace vwinrt
