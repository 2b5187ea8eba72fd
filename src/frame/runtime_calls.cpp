// Activation by class name and the blocking wait for asynchronous operations.
#include "frame/runtime_calls.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vnb {

rt::Ref<rt::IInspectable> activationFactory(std::u16string_view className) {
    try {
        return rt::RoGetActivationFactory(className);
    } catch (const rt::hresult_error& failure) {
        if (failure.code() != rt::hr::not_initialized) throw;
    }
    // The calling thread has no apartment: keep the process's multithreaded
    // apartment alive, which such threads then use, and ask once more. The
    // library never initialises an apartment of its own on a host thread.
    rt::CoIncrementMTAUsage();
    return rt::RoGetActivationFactory(className);
}

namespace {

// Shared with the completion handler, which may run on a runtime thread after
// the waiting call has already been woken.
struct CompletionSignal {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    rt::AsyncStatus status = rt::AsyncStatus::Started;
};

}  // namespace

void waitForCompletion(rt::IAsyncOperationBase& operation) {
    auto signal = std::make_shared<CompletionSignal>();
    operation.Completed([signal](rt::AsyncStatus status) {
        std::lock_guard lock(signal->mutex);
        signal->status = status;
        signal->done = true;
        signal->ended.notify_all();
    });
    rt::AsyncStatus status;
    {
        std::unique_lock lock(signal->mutex);
        signal->ended.wait(lock, [&] { return signal->done; });
        status = signal->status;
    }
    switch (status) {
        case rt::AsyncStatus::Completed: return;
        case rt::AsyncStatus::Canceled: throw rt::hresult_error(rt::hr::cancelled, u"The operation was canceled.");
        case rt::AsyncStatus::Error: throw rt::hresult_error(operation.ErrorCode(), u"The operation failed.");
        case rt::AsyncStatus::Started: break;
    }
    throw rt::hresult_error(rt::hr::illegal_method_call, u"The operation ended without a final status.");
}

}  // namespace vnb
