/*
 * Checks the byte order of 16-bit values and the numbering of bits in a byte array.
 */
#include "app/ByteHelpers.h"

#include <gtest/gtest.h>

#include <array>

namespace kestrava {
namespace {

TEST(ByteHelpers, SixteenBitValuesTravelHighByteFirst) {
  const std::array<std::pair<uint16_t, std::array<uint8_t, 2>>, 4> cases = {{
      {0x0000, {0x00, 0x00}},
      {0x1234, {0x12, 0x34}},
      {0x00FF, {0x00, 0xFF}},
      {0xFFFE, {0xFF, 0xFE}},
  }};
  for (const auto& [value, bytes] : cases) {
    std::array<uint8_t, 4> place = {0xAA, 0xAA, 0xAA, 0xAA};
    // The 0xAA bytes on both sides must survive: 0x1234 gives AA 12 34 AA.
    PutU16BE(place.data() + 1, value);
    EXPECT_EQ(place, (std::array<uint8_t, 4>{0xAA, bytes[0], bytes[1], 0xAA}));
    EXPECT_EQ(GetU16BE(place.data() + 1), value);
  }
}

TEST(ByteHelpers, BitsAreNumberedLeastSignificantFirstWithinEachByte) {
  // Bit n is bit n % 8 of byte n / 8, so 0x80 in byte 1 is bit 15.
  const std::array<uint8_t, 8> set = {0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  for (int n = 0; n < 64; ++n) {
    const int expected = (n == 0 || n == 15 || n == 63) ? 1 : 0;
    EXPECT_EQ(TestBit(set.data(), n), expected) << "bit " << n;
  }
}

}  // namespace
}  // namespace kestrava
