// The installation put together: every command of the PC reaches the piece of the unit
// that owns it, at plain and at shifted addresses, and the pieces act on one another
// (passwords, the way into the loader and out of it).

#include <gtest/gtest.h>

#include "SimTestRequests.h"
#include "sim/SimDemoUpdateFile.h"
#include "sim/SimManualClock.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;
using test::Request;

// Fills the eight bytes at the head of a request where the packed password goes; further arguments
// follow them.
const std::vector<uint8_t> kZeros(8, 0);

// Takes the head by value, so appending leaves kZeros unchanged for the next row.
std::vector<uint8_t> With(std::vector<uint8_t> head, std::initializer_list<uint8_t> tail) {
  head.insert(head.end(), tail);
  return head;
}

// The parameter chooses the installation: false for a single system at plain addresses, true for a
// three-phase one that is addressed through phase 2.
class SimAssemblyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SimOptions options;
    options.modules = 2;
    // Needed for the row that identifies unit 0x00.
    options.offBusModule = true;
    options.drift = false;
    options.eventIntervalMs = 0;
    options.threePhase = GetParam();
    system_ = std::make_unique<SimSystem>(options, clock_);
  }
  // The address the link sends for `unit` in the phase under test.
  uint8_t At(uint8_t unit) const { return GetParam() ? ShiftDestination(unit, 2) : unit; }
  std::vector<SimFrame> Send(uint8_t unit, uint8_t command, const std::vector<uint8_t>& payload = {}) {
    return Ask(*system_, Request(At(unit), command, payload));
  }
  // Gives the code of the first reply, or 0xEE for silence, a value that no expected reply in
  // these tests has. All replies must be intact and carry the address that was asked, which in the
  // three-phase run is the shifted one.
  uint8_t Code(uint8_t unit, uint8_t command, const std::vector<uint8_t>& payload = {}) {
    const auto replies = Send(unit, command, payload);
    if (replies.empty()) return 0xEE;
    for (const auto& reply : replies) {
      EXPECT_TRUE(FrameIntact(reply.data(), reply.size()));
      EXPECT_EQ(reply[3], At(unit));
    }
    return replies[0][4];
  }
  // Names the same phase for direct calls on the simulator as At uses for the bus; the two must
  // agree.
  uint8_t phase() const { return GetParam() ? 2 : 0; }

  SimManualClock clock_;
  std::unique_ptr<SimSystem> system_;
};

TEST_P(SimAssemblyTest, EveryCommandReachesItsOwner) {
  struct Row {
    const char* what;
    uint8_t unit;
    uint8_t command;
    std::vector<uint8_t> payload;
    uint8_t reply;
  };
  // The reply code shows who answered: 0x63 brings 0x64 from an inverter and 0x65 from the bypass.
  // The rows share one system, so what a row changes is still in force for those after it.
  const Row rows[] = {
      {"system summary", 0xFF, 0x61, kZeros, 0x62},
      {"identification", 0x02, 0x01, kZeros, 0x02},
      {"identification off the bus", 0x00, 0x01, kZeros, 0x02},
      {"inverter status", 0x02, 0x63, kZeros, 0x64},
      {"bypass status", 0xFA, 0x63, kZeros, 0x65},
      {"read inverter parameter", 0x01, 0x3C, With(kZeros, {0}), 0x3E},
      {"read system parameter", 0xFF, 0x3C, With(kZeros, {23}), 0x3E},
      {"read bypass parameter", 0xFA, 0x3D, With(kZeros, {0}), 0x3E},
      {"read inverter default", 0x01, 0x6C, With(kZeros, {0}), 0x3E},
      {"read bypass default", 0xFA, 0x6D, With(kZeros, {0}), 0x3E},
      {"log header", 0x01, 0x66, {}, 0x67},
      {"log header of the bypass", 0xFA, 0x66, {}, 0x67},
      {"log data", 0x01, 0x68, With(kZeros, {0x00, 0x00, 0xFF, 0xFF}), 0x69},
      {"connect output", 0x01, 0x53, kZeros, 0x55},
      {"identify", 0x01, 0x57, kZeros, 0x58},
      {"prepare update", 0x01, 0x6E, kZeros, 0x6F},
      {"firmware text", 0x01, 0x46, {}, 0x47},
      {"extensions", 0x01, 0x4E, {0x00}, 0x4F},
      {"uptime of the bypass", 0xFA, 0x50, {}, 0x52},
      {"connect all", 0xFF, 0x70, kZeros, 0x74},
  };
  for (const Row& row : rows) EXPECT_EQ(Code(row.unit, row.command, row.payload), row.reply) << row.what;
}

TEST_P(SimAssemblyTest, PasswordGuardsEveryChange) {
  ASSERT_EQ(system_->SetPassword("1"), "");
  const std::vector<uint8_t> right = {0x10, 0x40, 0, 0, 0, 0, 0, 0};  // "1", packed by hand
  // 0x45 is the refusal for want of the password. It comes from a module and from the whole system
  // alike, and the same disconnect command gets 0x56 once the password is right.
  EXPECT_EQ(Code(0x01, 0x54, kZeros), 0x45);
  EXPECT_EQ(Code(0xFF, 0x71, kZeros), 0x45);
  EXPECT_EQ(Code(0x01, 0x6E, kZeros), 0x45);
  EXPECT_EQ(Code(0x01, 0x54, right), 0x56);
  // Switching protection off over the bus: word 0 (index 24) of the system set to 0.
  EXPECT_EQ(Code(0xFF, 0x40, With(right, {24, 0x00, 0x00})), 0x42);
  // Accepted without the password, since the write just before switched protection off.
  EXPECT_EQ(Code(0x01, 0x53, kZeros), 0x55);
  EXPECT_NE(system_->SetPassword("far-too-long-password"), "");
  EXPECT_NE(system_->SetPassword("bad!"), "");
}

TEST_P(SimAssemblyTest, ModuleGoesIntoItsLoaderAndComesBack) {
  EXPECT_EQ(Code(0x01, 0x03, kZeros), 0x55) << "not while its output is connected";
  // The loader is refused while the output is connected, so it is switched off first; then the
  // update is prepared and the module sent into its loader, where it answers at 0xFB instead of
  // its own address.
  ASSERT_EQ(system_->SetOutput(SimUnitRef{phase(), 1}, false), "");
  EXPECT_EQ(Code(0x01, 0x6E, kZeros), 0x6F);
  EXPECT_EQ(Code(0x01, 0x03, kZeros), 0x04);
  EXPECT_EQ(Code(0x01, 0x63, kZeros), 0xEE) << "silent at its own address";
  EXPECT_EQ(Code(0xFB, 0x0B, kZeros), 23);
  // With this output off too, the silence that follows can only come from the loader being
  // occupied.
  ASSERT_EQ(system_->SetOutput(SimUnitRef{phase(), 2}, false), "");
  EXPECT_EQ(Code(0x02, 0x03, kZeros), 0xEE) << "one module at a time";
  EXPECT_EQ(Code(0xFB, 0x0A), 0x0E);
  EXPECT_EQ(Code(0xFB, 0x0D), 0x19);
  EXPECT_EQ(Code(0xFB, 0x0B, kZeros), 0xEE) << "the update address is empty again";
  EXPECT_EQ(Code(0x01, 0x63, kZeros), 0x64);
}

// Runs each test of the suite twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(PlainAndThroughThePhaseController, SimAssemblyTest, ::testing::Bool());

}  // namespace
}  // namespace kestrava::sim

namespace kestrava::sim {
namespace {

// The records of an update file, in order: after the 17-byte header and the
// zero-terminated description, each segment's 41-byte records and then 0xFF with the
// segment's two check bytes.
std::vector<std::vector<std::vector<uint8_t>>> SegmentsOf(const std::vector<uint8_t>& file) {
  std::vector<std::vector<std::vector<uint8_t>>> segments(1);
  // With a description of two characters its zero is at 19, the first record at 20 and the second
  // at 61.
  size_t at = 17;
  while (at < file.size() && file[at] != 0) ++at;
  ++at;
  while (at < file.size()) {
    // Looked at only where a record could begin, so 0xFF inside a record does not end the segment.
    if (file[at] == 0xFF) {
      at += 3;
      // A new segment is opened only if bytes follow, so the end of the file adds no empty one.
      if (at < file.size()) segments.emplace_back();
      continue;
    }
    // An incomplete record at the end is dropped.
    if (at + 41 > file.size()) break;
    segments.back().emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                 file.begin() + static_cast<std::ptrdiff_t>(at + 41));
    at += 41;
  }
  return segments;
}

TEST(SimDemoUpdateTest, LoaderTakesTheDemoFileAndTheModuleRunsTheNewFirmware) {
  SimManualClock clock;
  SimOptions options;
  options.modules = 1;
  options.drift = false;
  options.eventIntervalMs = 0;
  SimSystem system(options, clock);
  ASSERT_EQ(system.SetOutput(SimUnitRef{0, 1}, false), "");
  ASSERT_EQ(system.PutInLoader(SimUnitRef{0, 1}), "");
  // Returns int so that -1 can stand for no reply, apart from all byte values.
  auto code = [&system](uint8_t command, const std::vector<uint8_t>& payload = {}) -> int {
    const auto replies = Ask(system, Request(0xFB, command, payload));
    return replies.empty() ? -1 : replies[0][4];
  };
  const auto segments = SegmentsOf(DemoUpdateFile(9));
  ASSERT_EQ(segments.size(), 2u);
  int last = -1;
  for (const auto& records : segments) {
    // Each segment is started anew: begin, header record, time for the erase on the manual clock,
    // then the data records in order.
    ASSERT_EQ(code(0x0A), 0x0E);
    ASSERT_EQ(code(0x0C, records[0]), 0x0F) << "the header starts the erase";
    clock.Advance(10000);
    for (size_t i = 1; i < records.size(); ++i) {
      last = code(0x0C, records[i]);
      // Completion may be reported by the last record of a segment alone; an earlier 0x17 or 0x18
      // fails here.
      ASSERT_TRUE(last == 0x10 || (i + 1 == records.size() && (last == 0x17 || last == 0x18))) << i << " " << last;
    }
  }
  EXPECT_EQ(last, 0x17) << "firmware complete";
  EXPECT_EQ(code(0x0D), 0x19);
  // Asked at the module's own address, which works again once the loader has been left.
  const auto identification = Ask(system, Poll(0x01, 0x01));
  ASSERT_EQ(identification.size(), 1u);
  EXPECT_EQ(identification[0][5], 4) << "revision of firmware 2.04";
}

}  // namespace
}  // namespace kestrava::sim
