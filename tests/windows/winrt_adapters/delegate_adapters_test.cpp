// The handler objects the runtime hands to the platform, under wine's COM:
// each answers IMarshal with the free-threaded marshaler, aggregated (its
// IUnknown is the handler's own), so that marshalled to another apartment it
// arrives as the same pointer and is called there directly; every reference
// the marshaler took is given back, and the handler goes with the last one.
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "abi/all.hpp"
#include "delegate.hpp"
#include "expect.hpp"

namespace {

using namespace vwinrt::abi;
using fakes::failures;

// What a handler's function holds: its count of uses tells whether the
// handler is still alive.
using alive_token = std::shared_ptr<int>;

::IUnknown* identity(::IUnknown* object) {
    ::IUnknown* unknown = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return nullptr;
    unknown->Release();
    return unknown;
}

// Marshalled in this thread's apartment, unmarshalled in another's.
::IUnknown* unmarshalled_elsewhere(::IUnknown* handler, REFIID id) {
    IStream* stream = nullptr;
    if (FAILED(CoMarshalInterThreadInterfaceInStream(id, handler, &stream))) return nullptr;
    ::IUnknown* arrived = nullptr;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(CoGetInterfaceAndReleaseStream(stream, id, reinterpret_cast<void**>(&arrived)))) arrived = nullptr;
        CoUninitialize();
    }).join();
    return arrived;
}

// `make` gives a handler over a function that holds `alive` and counts its
// calls in `calls`; `invoke` calls it as the platform would.
template <class Handler, class Make, class Invoke>
void answers_the_free_threaded_marshaler(const char* what, Make make, Invoke invoke) {
    const int before = failures;
    auto alive = std::make_shared<int>(0);
    int calls = 0;
    {
        const auto handler = make(alive, calls);
        const GUID handler_id = guid_of<Handler>;
        ::IUnknown* self = identity(handler.get());

        IMarshal* marshal = nullptr;
        EXPECT(SUCCEEDED(handler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal))));
        EXPECT(marshal != nullptr);
        if (marshal) {
            EXPECT(identity(marshal) == self);  // aggregated: one object
            marshal->Release();
        }
        // Asked twice, the same marshaler.
        IMarshal* first = nullptr;
        IMarshal* second = nullptr;
        handler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&first));
        handler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&second));
        EXPECT(first && first == second);
        if (first) first->Release();
        if (second) second->Release();

        ::IUnknown* arrived = unmarshalled_elsewhere(handler.get(), handler_id);
        EXPECT(arrived == static_cast<::IUnknown*>(handler.get()));
        if (arrived) {
            invoke(static_cast<Handler*>(arrived));
            arrived->Release();
        }
        EXPECT(calls == 1);
        EXPECT(alive.use_count() == 2);  // the handler's function still holds it
    }
    EXPECT(alive.use_count() == 1);  // the last reference went: handler and marshaler
    std::printf("%s %s: the free-threaded marshaler, aggregated\n", failures == before ? "ok  " : "FAIL", what);
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    using completion = foundation::AsyncOperationCompletedHandler<bool>;
    answers_the_free_threaded_marshaler<completion>(
        "completion handler",
        [](const alive_token& alive, int& calls) {
            return vwinrt::make_completion<bool>([alive, &calls](::AsyncStatus) { ++calls; });
        },
        [](completion* handler) { handler->Invoke(nullptr, ::AsyncStatus::Completed); });

    using stopped = foundation::TypedEventHandler<advertisement::BluetoothLEAdvertisementWatcher,
                                                  advertisement::BluetoothLEAdvertisementWatcherStoppedEventArgs>;
    answers_the_free_threaded_marshaler<stopped>(
        "event handler",
        [](const alive_token& alive, int& calls) {
            return vwinrt::make_event_handler<advertisement::BluetoothLEAdvertisementWatcher,
                                              advertisement::BluetoothLEAdvertisementWatcherStoppedEventArgs>(
                [alive, &calls](auto*) { ++calls; });
        },
        [](stopped* handler) { handler->Invoke(nullptr, nullptr); });
    CoUninitialize();
    return failures ? 1 : 0;
}
