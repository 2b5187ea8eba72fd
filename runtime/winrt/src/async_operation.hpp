// The surface's asynchronous operation over the platform's: completion is
// reported through a completion handler registered with the platform (the
// library's wait blocks on it), status and error through IAsyncInfo. A host
// thread in a single-threaded apartment is kept dispatching its messages
// until the completion has arrived.
#pragma once

#include <functional>
#include <memory>

#include "apartment.hpp"
#include "delegate.hpp"
#include "vostrel_rt/async.hpp"
#include "wrapped.hpp"

namespace vwinrt {

template <class AbiT, class SurfaceT, class Convert>
class async_operation final : public rt::IAsyncOperation<SurfaceT>,
                              public wrapped_as<abi::foundation::IAsyncOperation<AbiT>> {
public:
    using wrapped_as<abi::foundation::IAsyncOperation<AbiT>>::wrapped_as;

    // On a thread in a single-threaded apartment this returns only once the
    // handler has run, dispatching the thread's messages until then: the
    // library blocks after it without dispatching them, and a completion
    // marshalled to the apartment would never arrive.
    void Completed(std::function<void(rt::AsyncStatus)> handler) override {
        if (!in_single_threaded_apartment()) {
            auto completion = make_completion<AbiT>([handler = std::move(handler)](::AsyncStatus status) {
                handler(static_cast<rt::AsyncStatus>(status));
            });
            check(this->abi()->put_Completed(completion.get()));
            return;
        }
        auto ended = std::make_shared<completion_signal>();
        auto completion = make_completion<AbiT>([handler = std::move(handler), ended](::AsyncStatus status) {
            const struct set_at_end {
                completion_signal& signal;
                ~set_at_end() { signal.set(); }
            } at_end{*ended};
            handler(static_cast<rt::AsyncStatus>(status));
        });
        check(this->abi()->put_Completed(completion.get()));
        ended->wait();
    }
    rt::AsyncStatus Status() override {
        ::AsyncStatus status = ::AsyncStatus::Started;
        check(info()->get_Status(&status));
        return static_cast<rt::AsyncStatus>(status);
    }
    rt::hresult ErrorCode() override {
        HRESULT code = S_OK;
        check(info()->get_ErrorCode(&code));
        return static_cast<rt::hresult>(code);
    }
    SurfaceT GetResults() override {
        abi::abi_t<AbiT> results{};
        check(this->abi()->GetResults(&results));
        return Convert{}(results);
    }

private:
    com_ptr<::IAsyncInfo> info() const {
        ::IAsyncInfo* raw = nullptr;
        static const GUID id = abi::to_guid(abi::foundation::IAsyncInfo_iid);
        check(this->abi()->QueryInterface(id, reinterpret_cast<void**>(&raw)));
        return com_ptr<::IAsyncInfo>::attach(raw);
    }
};

// Calls `start` with the out parameter of a platform method that begins an
// operation, and wraps what it hands out.
template <class AbiT, class SurfaceT, class Convert, class Start>
rt::Ref<rt::IAsyncOperation<SurfaceT>> begin(Start start) {
    com_ptr<abi::foundation::IAsyncOperation<AbiT>> operation;
    check(start(operation.put()));
    if (!operation) throw rt::hresult_error(rt::hr::fail, u"no operation was started");
    return wrap<async_operation<AbiT, SurfaceT, Convert>>(std::move(operation));
}

}  // namespace vwinrt
