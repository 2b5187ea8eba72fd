// The plain value objects of the surface: buffers and default factories, and
// the surface's ready lists, boxes and ended operations (every BlueZ call
// here is made on the calling thread, so its operation is complete when
// handed out).
#pragma once

#include <utility>
#include <vector>

#include <vostrel_rt/ready_values.hpp>
#include <vostrel_rt/runtime.hpp>

namespace vbz {

using rt::ready::box;
using rt::ready::completed;
using rt::ready::failed;
using rt::ready::makeVector;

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
