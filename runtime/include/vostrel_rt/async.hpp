// Asynchronous operations of the runtime. The runtime completes them on its
// own threads; callers wait for them (see the library's blocking wait).
#pragma once

#include "base.hpp"

namespace rt {

enum class AsyncStatus : int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

// What every operation offers, whatever its result type.
struct IAsyncOperationBase : virtual IInspectable {
    // Called once, on a runtime thread, when the operation has ended; called
    // at once on the registering thread if it has already ended. A runtime
    // may return only once it has been called: the Windows runtime does on a
    // thread in a single-threaded apartment, whose messages it dispatches
    // meanwhile.
    virtual void Completed(std::function<void(AsyncStatus)> handler) = 0;
    virtual AsyncStatus Status() = 0;
    virtual hresult ErrorCode() = 0;  // meaningful when Status() is Error
};

template <class T>
struct IAsyncOperation : virtual IAsyncOperationBase {
    virtual T GetResults() = 0;  // throws hresult_error unless Completed
};

}  // namespace rt
