// The byte dump that notification log lines format in place reads exactly as
// the dump written into a string of its own, at every chunk boundary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/hex_chunk.hpp"
#include "frame/log.hpp"

namespace vnb {
namespace {

TEST(HexDumpInLogLines, ReadsAsTheStandaloneDump) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{17}, kHexChunkBytes - 1,
                         kHexChunkBytes, kHexChunkBytes + 1, 3 * kHexChunkBytes + 7}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes(count);
        for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        EXPECT_EQ(fmt::format("[{}]", HexDump{bytes.data(), count}), "[" + toHexString(bytes.data(), count) + "]");
    }
    EXPECT_EQ(fmt::format("{}", HexDump{std::vector<uint8_t>{0x00, 0xAB, 0xFF}.data(), 3}), "00:AB:FF");
}

}  // namespace
}  // namespace vnb
