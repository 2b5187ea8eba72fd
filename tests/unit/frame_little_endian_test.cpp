/*
 * Checks the byte order of the load and store templates against byte lists written by hand, so an
 * error made alike in both directions cannot cancel itself out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/little_endian.hpp"

namespace {

using vnb::loadLittleEndian;
using vnb::storeLittleEndian;

template <class U>
std::vector<uint8_t> stored(U value) {
    // Filled with 0xAA so that a byte the store leaves untouched shows as a mismatch instead of
    // passing for a zero.
    std::vector<uint8_t> out(sizeof(U), 0xAA);
    storeLittleEndian(out.data(), value);
    return out;
}

TEST(LittleEndian, LowestByteFirstForEveryWidth) {
    EXPECT_EQ(stored(uint16_t{0x0102}), (std::vector<uint8_t>{0x02, 0x01}));
    EXPECT_EQ(stored(uint32_t{0x01020304}), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(stored(uint64_t{0x0102030405060708}),
              (std::vector<uint8_t>{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
}

TEST(LittleEndian, SignedValuesAsTheirTwosComplement) {
    EXPECT_EQ(stored(int32_t{-2}), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(stored(int32_t{-7}), (std::vector<uint8_t>{0xF9, 0xFF, 0xFF, 0xFF}));
    const uint8_t minusTwo[] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(loadLittleEndian<int32_t>(minusTwo), -2);
}

TEST(LittleEndian, ReadsWhatItWrote) {
    // One array serves all three widths, since each load takes just the first sizeof(T) bytes: two
    // give 0x3E21, four give 0x510A3E21.
    const uint8_t bytes[] = {0x21, 0x3E, 0x0A, 0x51, 0x7F, 0xC4, 0x00, 0x00};
    EXPECT_EQ(loadLittleEndian<uint64_t>(bytes), uint64_t{0x0000C47F510A3E21});
    EXPECT_EQ(loadLittleEndian<uint32_t>(bytes), uint32_t{0x510A3E21});
    EXPECT_EQ(loadLittleEndian<uint16_t>(bytes), uint16_t{0x3E21});
    EXPECT_EQ(stored(loadLittleEndian<uint64_t>(bytes)), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
}

}  // namespace
