/*
 * Compares the frames built for the command steps, and the reply timeouts chosen for them, with
 * fixed expected values. No port or engine is involved: a frame goes into a local buffer and is
 * compared without its CRC.
 */
#include "service/ModuleCommandFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrava {
namespace {

using Bytes = std::vector<uint8_t>;

// No byte is zero, so a block copied into an Identify frame cannot pass for the zeros expected
// there.
const uint8_t kBlock[8] = {0x71, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The frame without its two CRC bytes, which the engine writes.
Bytes Built(CommandStep step, ModuleId target) {
  uint8_t frame[kModuleCommandFrameSize];
  // The filler makes a byte that the builder leaves unwritten show up as a mismatch.
  std::fill(std::begin(frame), std::end(frame), 0xCC);
  const size_t length = BuildModuleCommand(frame, step, target, kBlock);
  // Byte 1 holds the whole length, CRC included: 5 + 8 + 2 = 0x0F with a block.
  EXPECT_EQ(length, frame[1]);
  return Bytes(frame, frame + length - 2);
}

TEST(ModuleCommandFrame, EveryStepsFrame) {
  using S = CommandStep;
  const Bytes block(kBlock, kBlock + 8);
  const Bytes zeros(8, 0);
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Targets 21, 22 and 25 travel as 0xFA, 0xF9 and 0xFF; 25 also turns 0x53 into 0x70 and 0x54
  // into 0x71.
  const std::vector<std::tuple<S, ModuleId, Bytes>> cases = {
      {S::ConnectOutput, 3, with({0xEF, 0x0F, 0x03, 0xFE, 0x53}, block)},
      {S::ConnectOutput, 25, with({0xEF, 0x0F, 0xFF, 0xFE, 0x70}, block)},
      {S::DisconnectOutput, 20, with({0xEF, 0x0F, 0x14, 0xFE, 0x54}, block)},
      {S::DisconnectOutput, 25, with({0xEF, 0x0F, 0xFF, 0xFE, 0x71}, block)},
      {S::Identify, 7, with({0xEF, 0x0F, 0x07, 0xFE, 0x57}, zeros)},  // never the password
      {S::Identify, 0, with({0xEF, 0x0F, 0x00, 0xFE, 0x57}, zeros)},
      {S::ReadIdentity, 21, {0xEF, 0x07, 0xFA, 0xFE, 0x01}},
      {S::ReadFirmware, 22, {0xEF, 0x07, 0xF9, 0xFE, 0x46}},
      {S::ReadMaker, 1, {0xEF, 0x07, 0x01, 0xFE, 0x48}},
      {S::ReadSetting, 1, {0xEF, 0x07, 0x01, 0xFE, 0x4A}},
      {S::ReadElectrical, 1, {0xEF, 0x07, 0x01, 0xFE, 0x4C}},
      {S::ReadExtensions, 21, {0xEF, 0x08, 0xFA, 0xFE, 0x4E, 0x00}},
      {S::ReadRunningHours, 1, {0xEF, 0x07, 0x01, 0xFE, 0x75}},
      {S::ReadUptime, 1, {0xEF, 0x07, 0x01, 0xFE, 0x50}},
  };
  for (const auto& [step, target, expected] : cases) EXPECT_EQ(Built(step, target), expected) << static_cast<int>(step);
}

// The extra wait is 800 ms: 500 becomes 1300 and 700 becomes 1500.
TEST(ModuleCommandFrame, OnlyTheSystemsOutputCommandsWaitLonger) {
  EXPECT_EQ(ModuleCommandTimeoutMs(CommandStep::DisconnectOutput, 25, 500), 1300);
  EXPECT_EQ(ModuleCommandTimeoutMs(CommandStep::ConnectOutput, 25, 700), 1500);
  EXPECT_EQ(ModuleCommandTimeoutMs(CommandStep::ConnectOutput, 4, 500), 500);
  EXPECT_EQ(ModuleCommandTimeoutMs(CommandStep::ReadIdentity, 25, 500), 500);
  EXPECT_EQ(ModuleCommandTimeoutMs(CommandStep::Identify, 7, 2000), 2000);
}

}  // namespace
}  // namespace kestrava
