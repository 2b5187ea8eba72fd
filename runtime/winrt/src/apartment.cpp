#include "apartment.hpp"

#include <objbase.h>

#include "failure.hpp"

namespace vwinrt {

bool in_single_threaded_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) return false;  // no apartment: nothing to dispatch
    switch (type) {
        case APTTYPE_STA:
        case APTTYPE_MAINSTA: return true;
        case APTTYPE_NA: return qualifier == APTTYPEQUALIFIER_NA_ON_STA || qualifier == APTTYPEQUALIFIER_NA_ON_MAINSTA;
        default: return false;
    }
}

completion_signal::completion_signal() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) check(HRESULT_FROM_WIN32(::GetLastError()));
}

completion_signal::~completion_signal() { ::CloseHandle(event_); }

void completion_signal::set() { ::SetEvent(event_); }

void completion_signal::wait() {
    // Window messages too, as the thread's own message loop would dispatch
    // them; a system older than these flags refuses them, and gets the
    // default dispatch instead.
    DWORD flags = COWAIT_DISPATCH_WINDOW_MESSAGES | COWAIT_DISPATCH_CALLS;
    for (;;) {
        DWORD index = 0;
        const HRESULT waited = ::CoWaitForMultipleHandles(flags, INFINITE, 1, &event_, &index);
        if (SUCCEEDED(waited) && waited != RPC_S_CALLPENDING) return;
        if (waited == E_INVALIDARG && flags != COWAIT_DEFAULT) {
            flags = COWAIT_DEFAULT;
            continue;
        }
        if (FAILED(waited)) break;
    }
    ::WaitForSingleObject(event_, INFINITE);
}

}  // namespace vwinrt
