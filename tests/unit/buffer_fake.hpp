// A platform buffer holding given bytes, for the fakes of the unit tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <vostrel_rt/base.hpp>

namespace fakes {

using Bytes = std::vector<uint8_t>;

struct FakeBuffer final : rt::IBuffer {
    explicit FakeBuffer(Bytes b) : bytes(std::move(b)) {}
    uint32_t Length() override { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* data() override { return bytes.data(); }
    Bytes bytes;
};

}  // namespace fakes
