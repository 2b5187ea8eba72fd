// How the library reaches the runtime: activation by class name (with the one
// retry after keeping the multithreaded apartment alive) and the blocking wait
// for asynchronous operations.
#pragma once

#include <string_view>

#include <vostrel_rt/runtime.hpp>

namespace vnb {

// The factory or statics object of a class, as interface I. Throws
// rt::hresult_error.
rt::Ref<rt::IInspectable> activationFactory(std::u16string_view className);

template <class I>
rt::Ref<I> getStatics(std::u16string_view className) {
    return rt::as<I>(activationFactory(className));
}

// A new instance of a class with default activation, as interface I.
template <class I>
rt::Ref<I> activateInstance(std::u16string_view className) {
    return rt::as<I>(rt::as<rt::IActivationFactory>(activationFactory(className))->ActivateInstance());
}

// Blocks the calling thread until the operation has ended, without a time
// limit. Completed: its results. Error or cancelled: throws rt::hresult_error.
void waitForCompletion(rt::IAsyncOperationBase& operation);

template <class T>
T await(const rt::Ref<rt::IAsyncOperation<T>>& operation) {
    if (!operation) throw rt::hresult_error(rt::hr::illegal_method_call, u"no operation");
    waitForCompletion(*operation);
    return operation->GetResults();
}

}  // namespace vnb
