// The surface's read-only list over a platform list (a vector view, or a
// vector read only through its first members, which a view shares).
#pragma once

#include "conversions.hpp"
#include "vostrel_rt/base.hpp"

namespace vwinrt {

template <class List, class SurfaceT, class Convert>
class vector_view final : public rt::IVectorView<SurfaceT>, public wrapped_as<List> {
public:
    using wrapped_as<List>::wrapped_as;

    uint32_t Size() override {
        uint32_t size = 0;
        check(this->abi()->get_Size(&size));
        return size;
    }
    SurfaceT GetAt(uint32_t index) override {
        typename List::element item{};
        check(this->abi()->GetAt(index, &item));
        return Convert{}(item);
    }
};

}  // namespace vwinrt
