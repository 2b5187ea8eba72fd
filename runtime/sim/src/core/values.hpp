// Plain runtime values: buffers, read-only lists, boxed values.
#pragma once

#include <mutex>
#include <vector>

#include <vostrel_rt/base.hpp>
#include <vostrel_rt/ready_values.hpp>

#include "core/faults.hpp"
#include "core/record.hpp"

namespace sim {

// Named arrays rather than literals, because Tracked takes the name as a template argument and a
// string literal cannot be one. Being inline, each has one address in the whole program, so
// Tracked of it is the same type, with the same counter, wherever this header is included.
inline constexpr char kBufferClass[] = "Buffer";
inline constexpr char kVectorViewClass[] = "VectorView";
inline constexpr char kReferenceClass[] = "Reference";

class Buffer final : public rt::IBuffer, Tracked<kBufferClass> {
public:
    Buffer() = default;
    explicit Buffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint32_t Length() override { return static_cast<uint32_t>(bytes_.size()); }
    // Points into the vector, so it is good only while this Buffer lives. Writes through it change
    // what bytes() shows.
    uint8_t* data() override { return bytes_.data(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

inline rt::Ref<rt::IBuffer> makeBuffer(std::vector<uint8_t> bytes) {
    return std::make_shared<Buffer>(std::move(bytes));
}

// Copies the contents, so the result does not depend on the buffer's lifetime; a null buffer gives
// an empty vector.
inline std::vector<uint8_t> bytesOf(const rt::Ref<rt::IBuffer>& buffer) {
    if (!buffer) return {};
    const uint8_t* p = buffer->data();
    return std::vector<uint8_t>(p, p + buffer->Length());
}

// `operation` names the list for fault injection ("<operation>.Size",
// "<operation>.GetAt").
template <class T>
class VectorView final : public rt::IVectorView<T>, Tracked<kVectorViewClass> {
public:
    VectorView(std::vector<T> items, std::string operation = {})
        : items_(std::move(items)), operation_(std::move(operation)) {}
    uint32_t Size() override {
        // A list made without an operation name skips enter altogether.
        if (!operation_.empty()) enter(operation_ + ".Size");
        return static_cast<uint32_t>(items_.size());
    }
    T GetAt(uint32_t index) override {
        if (!operation_.empty()) enter(operation_ + ".GetAt");
        // The index is checked after enter, so a fault raised there comes before the bounds error.
        // With three items, 2 is the last good index and 3 throws.
        if (index >= items_.size()) throw rt::hresult_error(rt::hr::bounds, u"index out of range");
        return items_[index];
    }

private:
    std::vector<T> items_;
    std::string operation_;
};

template <class T>
rt::Ref<rt::IVectorView<T>> makeVectorView(std::vector<T> items, std::string operation = {}) {
    return std::make_shared<VectorView<T>>(std::move(items), std::move(operation));
}

// A boxed value, counted among the live objects.
template <class T>
rt::Ref<rt::IReference<T>> box(T value) {
    return rt::ready::box<Tracked<kReferenceClass>>(value);
}

}  // namespace sim
