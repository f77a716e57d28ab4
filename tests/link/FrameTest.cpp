/*
 * Checks the frame helpers on plain byte arrays, with no port or thread. The tests go from the CRC
 * to building and recognising a whole frame, then to the size limits and the address shift.
 * Requests are built first and sealed with their CRC in a second call, so a check for an intact
 * frame has to come after both.
 */
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrava {
namespace {

TEST(Crc16, MatchesPublishedKermitCheckValue) {
  const std::string digits = "123456789";
  const auto* begin = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(Crc16(begin, begin + digits.size()), 0x2189);
  // The CRC is stored low byte first, 0x2189 as 0x89 0x21; in that order a CRC run over data and
  // CRC together ends at 0.
  const uint8_t withCrc[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x89, 0x21};
  EXPECT_EQ(Crc16(withCrc, withCrc + sizeof withCrc), 0);
}

TEST(Frame, ProbeFrameLayout) {
  uint8_t frame[7] = {};
  ASSERT_EQ(BuildRequest(frame, kProbeAddress, 0x05, nullptr, 0), 7u);
  WriteFrameCrc(frame);
  EXPECT_EQ(frame[0], 0xEF);
  EXPECT_EQ(frame[1], 0x07);
  EXPECT_EQ(frame[2], 0xFD);
  EXPECT_EQ(frame[3], 0xFE);
  EXPECT_EQ(frame[4], 0x05);
  EXPECT_EQ(Crc16(frame, frame + 7), 0);
  EXPECT_TRUE(FrameIntact(frame, 7));
}

TEST(Frame, IntactRejectsShortWrongLengthAndFlippedBytes) {
  std::vector<uint8_t> frame = MakeFrame(kPcAddress, 0x03, 0x64, {1, 2, 3});
  ASSERT_EQ(frame.size(), 10u);
  EXPECT_TRUE(FrameIntact(frame.data(), frame.size()));
  EXPECT_FALSE(FrameIntact(frame.data(), frame.size() - 1));
  for (size_t i = 0; i < frame.size(); ++i) {
    std::vector<uint8_t> bad = frame;
    // One flipped bit must be caught wherever it falls; in byte 1 it turns the length 10 into 26.
    bad[i] ^= 0x10;
    EXPECT_FALSE(FrameIntact(bad.data(), bad.size())) << "byte " << i;
  }
  // A six-byte frame whose CRC is right is still no frame.
  uint8_t six[6] = {0xEF, 6, 0xFE, 0x01, 0x02, 0};
  // Sync byte, length byte and CRC all agree here, so only the size can cause the refusal.
  const uint16_t crc = Crc16(six, six + 4);
  six[4] = static_cast<uint8_t>(crc & 0xFF);
  six[5] = static_cast<uint8_t>(crc >> 8);
  EXPECT_FALSE(FrameIntact(six, 6));
}

TEST(Frame, BuildRefusesPayloadBeyondOneFrame) {
  std::vector<uint8_t> buffer(300);
  const std::vector<uint8_t> payload(300, 0x5A);
  // 248 payload bytes plus 7 of overhead make 255, the most a one-byte length can hold; one more
  // yields 0.
  EXPECT_EQ(BuildRequest(buffer.data(), 1, 0x01, payload.data(), 248), 255u);
  EXPECT_EQ(BuildRequest(buffer.data(), 1, 0x01, payload.data(), 249), 0u);
}

TEST(Frame, ReplyBufferLimitAtOffset560) {
  // 560 + 37 = 597 still fits, 598 does not.
  EXPECT_TRUE(FitsReplyBuffer(560, 37));
  EXPECT_FALSE(FitsReplyBuffer(560, 38));
  EXPECT_TRUE(FitsReplyBuffer(0, 255));
}

// An address and what it becomes in phases 1 to 3; phase 0 leaves it alone.
struct ShiftRow {
  uint8_t unshifted;
  uint8_t l1, l2, l3;
};

class PhaseShift : public ::testing::TestWithParam<ShiftRow> {};

TEST_P(PhaseShift, DestinationMovesByPhaseAndSourceMovesBack) {
  const ShiftRow row = GetParam();
  const uint8_t expected[] = {row.unshifted, row.l1, row.l2, row.l3};
  for (uint8_t phase = 0; phase <= 3; ++phase) {
    const uint8_t shifted = ShiftDestination(row.unshifted, phase);
    EXPECT_EQ(shifted, expected[phase]) << "phase " << int(phase);
    // A shifted address is left as it is: 0x31 in phase 1 does not become 0x61.
    EXPECT_EQ(ShiftDestination(shifted, phase), shifted) << "shifted twice, phase " << int(phase);
    EXPECT_EQ(UnshiftSource(shifted, phase), row.unshifted) << "phase " << int(phase);
  }
}

// Each phase adds 0x30 modulo 256, so 0xFA wraps to 0x2A in phase 1, while 0xF9 never moves.
INSTANTIATE_TEST_SUITE_P(Addresses, PhaseShift,
                         ::testing::Values(ShiftRow{0x01, 0x31, 0x61, 0x91}, ShiftRow{0x03, 0x33, 0x63, 0x93},
                                           ShiftRow{0x14, 0x44, 0x74, 0xA4}, ShiftRow{0x00, 0x30, 0x60, 0x90},
                                           ShiftRow{0xFA, 0x2A, 0x5A, 0x8A}, ShiftRow{0xFB, 0x2B, 0x5B, 0x8B},
                                           ShiftRow{0xFC, 0x2C, 0x5C, 0x8C}, ShiftRow{0xFD, 0x2D, 0x5D, 0x8D},
                                           ShiftRow{0xFF, 0x2F, 0x5F, 0x8F}, ShiftRow{0xF9, 0xF9, 0xF9, 0xF9}));

// Subtracting blindly would turn 0x05 in phase 1 into 0xD5.
TEST(PhaseShift, SourcesOutsideTheShiftedRangeStay) {
  EXPECT_EQ(UnshiftSource(0xF9, 2), 0xF9);
  EXPECT_EQ(UnshiftSource(0x05, 1), 0x05);
  EXPECT_EQ(UnshiftSource(0xFA, 3), 0xFA);
}

}  // namespace
}  // namespace kestrava
