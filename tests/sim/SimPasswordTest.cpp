/*
 * Pins how a text password becomes an eight-byte block and when such a block is accepted. Packing
 * is checked on its own first. Then password objects are changed through SetText and SetWord, and
 * Protected, Accepts and Word are read back, since they must agree after each change.
 */
#include "sim/SimPassword.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrava::sim {
namespace {

const SimPasswordBlock kZero{};

struct PackCase {
  std::string text;
  bool valid;
  SimPasswordBlock block;
};

// Blocks worked out by hand: length in the high nibble, then 6-bit character values
// ('0' = 0, '1' = 1, 'a' = 10, 'Z' = 61, '-' = 63), first character highest.
TEST(SimPassword, PacksByLengthAndCharacterValues) {
  // "aZ" gives 0010 for the length, 001010 for 'a' and 111101 for 'Z', so the bytes start 0x22,
  // 0xBD.
  const PackCase cases[] = {
      {"1", true, {0x10, 0x40, 0, 0, 0, 0, 0, 0}},
      {"aZ", true, {0x22, 0xBD, 0, 0, 0, 0, 0, 0}},
      {"0000000000", true, {0xA0, 0, 0, 0, 0, 0, 0, 0}},
      {"----------", true, {0xAF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"000000000Z", true, {0xA0, 0, 0, 0, 0, 0, 0, 0x3D}},
      {"", false, kZero},
      {"00000000000", false, kZero},
      {"ab c", false, kZero},
      {"\xD0\xBF", false, kZero},  // a Cyrillic letter
  };
  for (const PackCase& c : cases) {
    SimPasswordBlock block;
    // The filler shows that Pack clears the block itself when it refuses a text.
    block.fill(0x55);
    EXPECT_EQ(SimPassword::Pack(c.text, block), c.valid) << c.text;
    EXPECT_EQ(block, c.block) << c.text;
  }
}

TEST(SimPassword, AcceptsAnyBlockWhileUnprotectedAndOnlyItsOwnWhenProtected) {
  SimPassword password;
  // Same length and first character as "aZ", one less in the last value.
  const SimPasswordBlock other{0x22, 0xBC, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(password.Protected());
  EXPECT_TRUE(password.Accepts(kZero.data()));
  EXPECT_TRUE(password.Accepts(other.data()));

  ASSERT_TRUE(password.SetText("aZ"));
  EXPECT_TRUE(password.Protected());
  // Words are byte pairs, high byte first: 0x22, 0xBD reads as 0x22BD.
  EXPECT_EQ(password.Word(0), 0x22BD);
  EXPECT_EQ(password.Word(3), 0);
  const SimPasswordBlock own{0x22, 0xBD, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(password.Accepts(own.data()));
  EXPECT_FALSE(password.Accepts(other.data()));
  EXPECT_FALSE(password.Accepts(kZero.data()));
}

TEST(SimPassword, InvalidTextChangesNothingAndEmptyTextSwitchesProtectionOff) {
  SimPassword password("1");
  EXPECT_FALSE(password.SetText("far too long!"));
  EXPECT_EQ(password.Word(0), 0x1040);
  EXPECT_TRUE(password.SetText(""));
  EXPECT_FALSE(password.Protected());
  EXPECT_EQ(password.Word(0), 0);
}

TEST(SimPassword, WordZeroWithoutLengthMeansNoProtection) {
  SimPassword password("aZ");
  password.SetWord(0, 0x0ABC);  // characters, but length 0
  EXPECT_FALSE(password.Protected());
  EXPECT_TRUE(password.Accepts(kZero.data()));
  // The length nibble stops at 10, hence 0xA on top.
  EXPECT_EQ(SimPassword::WordLimit(0), 0xAFFF);
  EXPECT_EQ(SimPassword::WordLimit(1), 0xFFFF);
}

}  // namespace
}  // namespace kestrava::sim
