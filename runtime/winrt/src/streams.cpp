// Buffers and the writer that makes them.
#include "adapters.hpp"
#include "wrapped.hpp"

namespace vwinrt {
namespace {

using namespace abi::streams;

class buffer final : public rt::IBuffer, public wrapped_as<IBuffer> {
public:
    // The base is initialized before bytes_, so abi() already holds the object when it is queried
    // for byte access. The query is made once and its result kept for every data() call.
    explicit buffer(com_ptr<abi::streams::IBuffer> object)
        : wrapped_as(std::move(object)), bytes_(abi().as<IBufferByteAccess>()) {}

    uint32_t Length() override { return read<uint32_t>(&platform::get_Length); }
    // The pointer leads into the platform buffer's own memory, not a copy, so the caller must keep
    // this buffer alive while using it.
    uint8_t* data() override {
        uint8_t* bytes = nullptr;
        check(bytes_->Buffer(&bytes));
        return bytes;
    }

private:
    com_ptr<IBufferByteAccess> bytes_;
};

class data_writer final : public rt::IDataWriter, public wrapped_as<IDataWriter> {
public:
    using wrapped_as::wrapped_as;

    void WriteByte(uint8_t value) override { check(abi()->WriteByte(value)); }
    // Hands over the buffer holding the bytes written so far, as an object of its own.
    rt::Ref<rt::IBuffer> DetachBuffer() override {
        com_ptr<IBuffer> detached;
        check(abi()->DetachBuffer(detached.put()));
        return wrap_buffer(std::move(detached));
    }
    void Close() override { check(abi().as<abi::foundation::IClosable>()->Close()); }
};

}  // namespace

rt::Ref<rt::IBuffer> wrap_buffer(com_ptr<IBuffer> object) { return wrap<buffer>(std::move(object)); }

rt::Ref<rt::IInspectable> wrap_data_writer(com_ptr<::IInspectable> writer) {
    return wrap<data_writer>(writer.as<IDataWriter>());
}

}  // namespace vwinrt
