/*
 * Boxes plain values as runtime objects and gathers single bytes into buffers. The writer appends
 * under its own mutex, and detaching turns what has gathered so far into one buffer.
 */
#include "values.hpp"

#include "foundation.hpp"

namespace vbz {
namespace {

class PropertyValueStatics final : public rt::IPropertyValueStatics {
public:
    rt::Ref<rt::IInspectable> CreateInt16(int16_t value) override { return box(value); }
    rt::Ref<rt::IInspectable> CreateTimeSpan(rt::TimeSpan value) override { return box(value); }
};

class DataWriter final : public rt::IDataWriter {
public:
    void WriteByte(uint8_t value) override {
        std::lock_guard lock(mutex_);
        bytes_.push_back(value);
    }
    rt::Ref<rt::IBuffer> DetachBuffer() override {
        std::lock_guard lock(mutex_);
        // The exchange leaves the writer empty, so it can be used again and a second detach holds
        // just the bytes written since.
        return makeBuffer(std::exchange(bytes_, {}));
    }
    // Bytes already written survive this call and can still be detached.
    void Close() override {}

private:
    std::mutex mutex_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

rt::Ref<rt::IInspectable> propertyValueStatics() { return std::make_shared<PropertyValueStatics>(); }

rt::Ref<rt::IInspectable> dataWriterFactory() {
    return defaultFactory([]() -> rt::Ref<rt::IInspectable> { return std::make_shared<DataWriter>(); });
}

}  // namespace vbz
