// Surface values a backend has at hand when it hands them out: a list, a
// boxed value, an operation that has already ended. A backend whose calls
// finish on the calling thread (BlueZ), or that answers without asking the
// platform (a class the platform does not have), returns these; the library
// itself only ever sees the interfaces.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vostrel_rt/async.hpp"
#include "vostrel_rt/base.hpp"

namespace rt::ready {

template <class T>
class VectorView final : public IVectorView<T> {
public:
    explicit VectorView(std::vector<T> items) : items_(std::move(items)) {}
    uint32_t Size() override { return static_cast<uint32_t>(items_.size()); }
    T GetAt(uint32_t index) override {
        if (index >= items_.size()) throw hresult_error(hr::bounds, u"index out of range");
        return items_[index];
    }

private:
    std::vector<T> items_;
};

template <class T>
Ref<IVectorView<T>> makeVector(std::vector<T> items) {
    return std::make_shared<VectorView<T>>(std::move(items));
}

// A boxed value. `Also` are further bases a backend gives its own objects
// (the simulated runtime counts its live ones).
template <class T, class... Also>
class Reference final : public IReference<T>, Also... {
public:
    explicit Reference(T value) : value_(value) {}
    T Value() override { return value_; }

private:
    T value_;
};

template <class... Also, class T>
Ref<IReference<T>> box(T value) {
    return std::make_shared<Reference<T, Also...>>(value);
}

// Completed or failed before anyone asks: a completion handler registered
// later is called at once, as the platform does for an operation that ended.
template <class T>
class EndedOperation final : public IAsyncOperation<T> {
public:
    explicit EndedOperation(T result) : status_(AsyncStatus::Completed), result_(std::move(result)) {}
    explicit EndedOperation(hresult error) : status_(AsyncStatus::Error), error_(error) {}

    void Completed(std::function<void(AsyncStatus)> handler) override {
        if (handler) handler(status_);
    }
    AsyncStatus Status() override { return status_; }
    hresult ErrorCode() override { return error_; }
    T GetResults() override {
        if (status_ != AsyncStatus::Completed) throw hresult_error(error_, u"the operation failed");
        return result_;
    }

private:
    AsyncStatus status_;
    hresult error_ = hr::ok;
    T result_{};
};

template <class T>
Ref<IAsyncOperation<T>> completed(T result) {
    return std::make_shared<EndedOperation<T>>(std::move(result));
}

template <class T>
Ref<IAsyncOperation<T>> failed(hresult error) {
    return std::make_shared<EndedOperation<T>>(error);
}

}  // namespace rt::ready
