// The radio surface over fake platform radios: values read through the
// platform interfaces, operations awaited through their completion handlers
// (ended on another thread), failures as hresult_error with the platform's
// code, and every platform reference given back once the surface objects go.
#include <cstdio>
#include <vector>

#include "adapters.hpp"
#include "await.hpp"
#include "expect.hpp"
#include "fake_radios.hpp"

namespace {

using namespace vwinrt::abi;
using fakes::fake_radio;
using fakes::fake_radio_list;
using fakes::fake_radio_statics;

using fakes::await;
using fakes::failures;

// Turns an expected failure into a value to compare; a call that returns normally gives ok, and an
// exception of another type passes through.
rt::hresult failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const rt::hresult_error& failure) {
        return failure.code();
    }
    return rt::hr::ok;
}

// The first fields script the fake radios' state change; the last two are what the surface must
// then report.
struct change_case {
    const char* name;
    ::AsyncStatus status;
    HRESULT error;
    int32_t access;
    rt::AsyncStatus awaited;
    rt::hresult results_failure;  // of GetResults; ok when it answers
};

void radios_read_through_the_platform(const change_case& change) {
    // Each fake starts with one reference, the test's own, so others() counts what the list and
    // the surface hold.
    auto* wifi = new fake_radio(1, 1, change.status, change.error, change.access);
    auto* bluetooth = new fake_radio(3, 2, change.status, change.error, change.access);
    auto* list = new fake_radio_list({wifi, bluetooth});
    auto* statics = new fake_radio_statics(list);
    {
        // The cast names one of the two interfaces of the fake, since both lead to IInspectable
        // and a direct conversion would be ambiguous.
        auto surface = std::dynamic_pointer_cast<rt::IRadioStatics>(vwinrt::wrap_radio_statics(
            vwinrt::com_ptr<::IInspectable>::borrow(static_cast<radios::IRadioStatics*>(statics))));
        EXPECT(surface != nullptr);
        auto listing = surface->GetRadiosAsync();
        EXPECT(await(*listing) == rt::AsyncStatus::Completed);
        const auto radios = listing->GetResults();
        EXPECT(radios->Size() == 2);
        EXPECT(radios->GetAt(0)->Kind() == rt::RadioKind::WiFi);
        EXPECT(radios->GetAt(0)->State() == rt::RadioState::On);
        EXPECT(radios->GetAt(1)->Kind() == rt::RadioKind::Bluetooth);
        EXPECT(radios->GetAt(1)->State() == rt::RadioState::Off);
        // Two radios make index 2 the first one past the end.
        EXPECT(failure_of([&] { radios->GetAt(2); }) == rt::hr::bounds);

        auto switching = radios->GetAt(1)->SetStateAsync(rt::RadioState::On);
        EXPECT(await(*switching) == change.awaited);
        EXPECT(switching->Status() == change.awaited);
        // The fake records the request without changing its state; it starts at -1, so 1 shows
        // that On reached the platform.
        EXPECT(bluetooth->requested() == 1);
        if (change.awaited == rt::AsyncStatus::Error) EXPECT(switching->ErrorCode() == change.error);
        EXPECT(failure_of([&] { switching->GetResults(); }) == change.results_failure);
        // A second GetResults after the one above: a result can be read more than once.
        if (change.results_failure == rt::hr::ok)
            EXPECT(switching->GetResults() == static_cast<rt::RadioAccessStatus>(change.access));
    }
    // The operations' threads let go just after they hand on.
    for (int i = 0; i < 200 && (statics->others() || list->others() || wifi->others() > 1 || bluetooth->others() > 1);
         ++i)
        Sleep(10);
    // The wait above gives up after 200 rounds of 10 ms, about 2 s, so a leaked reference shows as
    // a failed check here and not as a hang.
    EXPECT(statics->others() == 0);
    EXPECT(list->others() == 0);
    EXPECT(wifi->others() == 1);       // the list's
    EXPECT(bluetooth->others() == 1);  // the list's
    // The statics hold the list by an uncounted pointer, so they go first; the list then gives
    // back its radios.
    statics->Release();
    list->Release();
    wifi->Release();
    bluetooth->Release();
}

}  // namespace

int main() {
    const HRESULT denied = static_cast<HRESULT>(0x80070005u);
    // A refusal by the user is a completed operation with another access value; only the last two
    // cases make GetResults throw.
    const change_case cases[] = {
        {"allowed", ::AsyncStatus::Completed, S_OK, 1, rt::AsyncStatus::Completed, rt::hr::ok},
        {"denied by the user", ::AsyncStatus::Completed, S_OK, 2, rt::AsyncStatus::Completed, rt::hr::ok},
        {"failed", ::AsyncStatus::Error, denied, 0, rt::AsyncStatus::Error, denied},
        {"cancelled", ::AsyncStatus::Canceled, rt::hr::cancelled, 0, rt::AsyncStatus::Canceled, rt::hr::cancelled},
    };
    for (const auto& change : cases) {
        // The failure count runs over all cases, so comparing it before and after gives this
        // case's verdict.
        const int before = failures;
        radios_read_through_the_platform(change);
        std::printf("%s radios, state change %s\n", failures == before ? "ok  " : "FAIL", change.name);
    }
    return failures ? 1 : 0;
}
