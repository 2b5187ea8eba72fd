// The plain value objects of the surface: lists, boxes, buffers, and
// operations that have already ended (every BlueZ call here is made on the
// calling thread, so its operation is complete when handed out).
#pragma once

#include <utility>
#include <vector>

#include <vostrel_rt/runtime.hpp>

namespace vbz {

template <class T>
class VectorView final : public rt::IVectorView<T> {
public:
    explicit VectorView(std::vector<T> items) : items_(std::move(items)) {}
    uint32_t Size() override { return static_cast<uint32_t>(items_.size()); }
    T GetAt(uint32_t index) override {
        if (index >= items_.size()) throw rt::hresult_error(rt::hr::bounds, u"index out of range");
        return items_[index];
    }

private:
    std::vector<T> items_;
};

template <class T>
rt::Ref<rt::IVectorView<T>> makeVector(std::vector<T> items) {
    return std::make_shared<VectorView<T>>(std::move(items));
}

template <class T>
class Reference final : public rt::IReference<T> {
public:
    explicit Reference(T value) : value_(value) {}
    T Value() override { return value_; }

private:
    T value_;
};

template <class T>
rt::Ref<rt::IReference<T>> box(T value) {
    return std::make_shared<Reference<T>>(value);
}

class Buffer final : public rt::IBuffer {
public:
    explicit Buffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint32_t Length() override { return static_cast<uint32_t>(bytes_.size()); }
    uint8_t* data() override { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

inline rt::Ref<rt::IBuffer> makeBuffer(std::vector<uint8_t> bytes) {
    return std::make_shared<Buffer>(std::move(bytes));
}

// The bytes of any surface buffer.
std::vector<uint8_t> bytesOf(const rt::Ref<rt::IBuffer>& buffer);

template <class T>
class EndedOperation final : public rt::IAsyncOperation<T> {
public:
    explicit EndedOperation(T result) : status_(rt::AsyncStatus::Completed), result_(std::move(result)) {}
    explicit EndedOperation(rt::hresult error) : status_(rt::AsyncStatus::Error), error_(error) {}

    void Completed(std::function<void(rt::AsyncStatus)> handler) override {
        if (handler) handler(status_);
    }
    rt::AsyncStatus Status() override { return status_; }
    rt::hresult ErrorCode() override { return error_; }
    T GetResults() override {
        if (status_ != rt::AsyncStatus::Completed) throw rt::hresult_error(error_, u"the operation failed");
        return result_;
    }

private:
    rt::AsyncStatus status_;
    rt::hresult error_ = rt::hr::ok;
    T result_{};
};

template <class T>
rt::Ref<rt::IAsyncOperation<T>> completed(T result) {
    return std::make_shared<EndedOperation<T>>(std::move(result));
}

template <class T>
rt::Ref<rt::IAsyncOperation<T>> failed(rt::hresult error) {
    return std::make_shared<EndedOperation<T>>(error);
}

// A class with default activation: its factory makes one instance per call.
template <class Make>
class DefaultFactory final : public rt::IActivationFactory {
public:
    explicit DefaultFactory(Make make) : make_(std::move(make)) {}
    rt::Ref<rt::IInspectable> ActivateInstance() override { return make_(); }

private:
    Make make_;
};

template <class Make>
rt::Ref<rt::IInspectable> defaultFactory(Make make) {
    return std::make_shared<DefaultFactory<Make>>(std::move(make));
}

}  // namespace vbz
