#pragma once

#include "base.hpp"

namespace rt {

struct IDataWriter : virtual IClosable {
    virtual void WriteByte(uint8_t value) = 0;
    // Hands over the bytes written so far; the writer starts empty again.
    virtual Ref<IBuffer> DetachBuffer() = 0;
};

}  // namespace rt
