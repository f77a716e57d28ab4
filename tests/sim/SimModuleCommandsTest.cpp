// Output commands, identify and the information replies: each changes the state it
// names and answers with the code and layout the service window expects.

#include <gtest/gtest.h>

#include <string>

#include "SimTestRequests.h"
#include "sim/SimManualClock.h"
#include "sim/SimModuleCommands.h"
#include "sim/SimPhaseSystem.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;
using test::Request;

// Password blocks worked out by hand: length 1 in the top four bits, then the 6-bit
// value of the character ('1' is 1, '2' is 2) from bit 59 down.
const std::vector<uint8_t> kNoBlock(8, 0);
// Length 1 gives the top nibble 0x1; the value 1, 000001 in bits 59 to 54, leaves its last two
// bits 01 at the top of byte 1, which is 0x40. For '2' they are 10, hence 0x80.
const std::vector<uint8_t> kBlockOf1 = {0x10, 0x40, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kBlockOf2 = {0x10, 0x80, 0, 0, 0, 0, 0, 0};

// The tests judge the system by the bytes of its replies. In a frame the destination is byte 2,
// the source byte 3, the code byte 4, and the data runs from byte 5 up to two CRC bytes.
class SimModuleCommandsTest : public ::testing::Test {
 protected:
  // Replaces any earlier system, so a table test can start each row afresh; the clock is not
  // reset. threePhase_ is read here and has to be set before the call. Drift and timed events are
  // off, so that a last event can be traced to the test's own steps.
  void Build(int modules, const std::string& password = {}) {
    SimOptions options;
    options.modules = modules;
    options.drift = false;
    options.eventIntervalMs = 0;
    options.logEntries = 5;
    options.password = password;
    options.offBusModule = true;
    options.threePhase = threePhase_;
    system_ = std::make_unique<SimSystem>(options, clock_);
  }
  // Returns the reply code, or 0xEE unless there is exactly one reply, so silence fails the
  // comparison with the expected code.
  uint8_t Code(const SimFrame& request) {
    const auto replies = Ask(*system_, request);
    if (replies.size() != 1) return 0xEE;
    EXPECT_TRUE(FrameIntact(replies[0].data(), replies[0].size()));
    EXPECT_EQ(replies[0][3], request[2]);
    return replies[0][4];
  }
  // The fallback of 40 zero bytes keeps the indexes used in these tests, up to 38, inside the
  // frame.
  SimFrame Status(uint8_t address) {
    const auto replies = Ask(*system_, Poll(address, 0x63));
    return replies.size() == 1 ? replies[0] : SimFrame(40, 0);
  }
  bool Connected(uint8_t module) { return (Status(module)[5] & 0x01) != 0; }
  uint8_t LastEvent(uint8_t module) { return Status(module)[6]; }

  // Declared before system_, so it is destroyed after the system that was built on it.
  SimManualClock clock_;
  bool threePhase_ = false;
  std::unique_ptr<SimSystem> system_;
};

TEST_F(SimModuleCommandsTest, OutputOfOneModule) {
  struct Row {
    const char* what;
    const char* password;
    std::vector<uint8_t> block;
    bool connectedBefore;
    bool mains;
    int fault;  // -1 none
    uint8_t command;
    uint8_t reply;
    bool connectedAfter;
    uint8_t lastEvent;
  };
  // The reply tells the state the output ends in, not whether the command was obeyed: 0x55 is
  // connected, 0x56 disconnected, so refusing to drop the last output without mains gives 0x55. A
  // bad password gives 0x45. The last event is 0xA0 or 0xA1 after a change, 0xBF after a refusal,
  // and still the marker when the output was already as asked.
  const Row rows[] = {
      {"connect", "", kNoBlock, false, true, -1, 0x53, 0x55, true, 0xA0},
      {"connect while connected", "", kNoBlock, true, true, -1, 0x53, 0x55, true, 0x98},
      {"disconnect", "", kNoBlock, true, true, -1, 0x54, 0x56, false, 0xA1},
      {"disconnect while disconnected", "", kNoBlock, false, true, -1, 0x54, 0x56, false, 0x98},
      {"connect without the password", "1", kNoBlock, false, true, -1, 0x53, 0x45, false, 0xBF},
      {"connect with the password", "1", kBlockOf1, false, true, -1, 0x53, 0x55, true, 0xA0},
      {"disconnect with a wrong password", "1", kBlockOf2, true, true, -1, 0x54, 0x45, true, 0xBF},
      {"connect while overheated", "", kNoBlock, false, true, 15, 0x53, 0x56, false, 0xBF},
      {"disconnect the last output without mains", "", kNoBlock, true, false, -1, 0x54, 0x55, true, 0xBF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Build(1, row.password);
    const SimUnitRef module{0, 1};
    // Set while mains is present and no fault is active, so the setup does not meet the conditions
    // the command is tested against.
    ASSERT_EQ(system_->SetOutput(module, row.connectedBefore), "");
    if (!row.mains) {
      ASSERT_EQ(system_->SetMains(0, false), "");
    }
    if (row.fault >= 0) {
      ASSERT_EQ(system_->SetFault(module, row.fault, true), "");
    }
    ASSERT_EQ(system_->AddEvent(module, 0x98), "");  // a marker: the command logs nothing when it stays
    EXPECT_EQ(Code(Request(0x01, row.command, row.block)), row.reply);
    EXPECT_EQ(Connected(1), row.connectedAfter);
    EXPECT_EQ(LastEvent(1), row.lastEvent);
  }
}

TEST_F(SimModuleCommandsTest, ModuleOffTheBusCannotConnect) {
  Build(1);
  EXPECT_EQ(Code(Request(0x00, 0x53, kNoBlock)), 0x56);
  EXPECT_FALSE(Connected(0x00));
}

// Fault n sits at status byte 7 + n / 8, bit n % 8: 22 gives byte 9, bit 6, and 25 gives byte 10,
// bit 1. Both are in the set at the end, but only the second takes the output off.
TEST_F(SimModuleCommandsTest, FaultThatTripsTakesTheOutputOff) {
  Build(2);
  ASSERT_EQ(system_->SetFault(SimUnitRef{0, 2}, 22, true), "");  // temperature measurement: no trip
  EXPECT_TRUE(Connected(2));
  ASSERT_EQ(system_->SetFault(SimUnitRef{0, 2}, 25, true), "");  // overload: trips
  const SimFrame status = Status(2);
  EXPECT_EQ(status[5] & 0x01, 0);
  EXPECT_EQ(status[9], 0x40) << "fault 22: byte 2 of the set, bit 6";
  EXPECT_EQ(status[10], 0x02) << "fault 25: byte 3 of the set, bit 1";
  EXPECT_EQ(status[37] & 0x80, 0x80) << "failure indicator flashes";
  EXPECT_TRUE(Connected(1));
  ASSERT_EQ(system_->SetFault(SimUnitRef{0, 2}, 25, false), "");
  // The end of a fault is logged as its number with bit 6 set: 25 is 0x19, and 0x19 | 0x40 is
  // 0x59.
  EXPECT_EQ(LastEvent(2), 0x59) << "end of fault 25";
}

TEST_F(SimModuleCommandsTest, ModulesLeftWithTooMuchLoadOverloadAndTrip) {
  // Four modules of 8 kW; 60 % of 32 kW is 19.2 kW. Two left carry 9.6 kW each, 10.67 kVA
  // at the power factor of 0.9: 106 % of the 10 kVA rating, overload without a trip.
  Build(4);
  ASSERT_EQ(system_->SetDemand(0, 60), "");
  // Three modules still carry only 6.4 kW each, 71 %, so the overload begins with the next output
  // taken off.
  ASSERT_EQ(system_->SetOutput(SimUnitRef{0, 3}, false), "");
  ASSERT_EQ(system_->SetOutput(SimUnitRef{0, 4}, false), "");
  SimFrame status = Status(1);
  // The percentage is cut, not rounded: 10.67 kVA is 106.67 % of the rating.
  EXPECT_EQ(status[23], 106);
  EXPECT_EQ(status[10], 0x02) << "fault 25 (overload): byte 3 of the set, bit 1";
  EXPECT_EQ(status[36] & 0x80, 0x80);
  EXPECT_TRUE(Connected(1));
  ASSERT_EQ(system_->SetOutput(SimUnitRef{0, 3}, true), "");
  status = Status(1);
  EXPECT_EQ(status[10], 0x00) << "71 %: the overload is over";
  EXPECT_EQ(status[6], 0x59) << "end of fault 25";

  // 80 % (25.6 kW) on two modules is 142 % each: both trip and the bypass takes the load.
  ASSERT_EQ(system_->SetDemand(0, 80), "");
  // With three modules 80 % is 8.53 kW each, 9.48 kVA or 94 %, so the trip comes only when this
  // output goes off; module 4 has been off since the first part.
  ASSERT_EQ(system_->SetOutput(SimUnitRef{0, 3}, false), "");
  EXPECT_FALSE(Connected(1));
  EXPECT_FALSE(Connected(2));
  EXPECT_EQ(Status(0xFA)[17], 1) << "load on the mains";
}

TEST_F(SimModuleCommandsTest, AllOutputsThroughTheSystem) {
  struct Row {
    const char* what;
    std::vector<uint8_t> block;
    bool connectedBefore;
    bool mains;
    bool faultOnModule2;
    uint8_t command;
    uint8_t reply;
    bool module1After;
    bool module2After;
  };
  // One reply speaks for both modules: 0x74 when the outputs followed, 0x73 when one stayed
  // behind, 0x72 when dropping the load without mains was refused and no output changed, 0x45 for
  // a bad password.
  const Row rows[] = {
      {"connect all", kBlockOf1, false, true, false, 0x70, 0x74, true, true},
      {"disconnect all", kBlockOf1, true, true, false, 0x71, 0x74, false, false},
      {"disconnect all without mains", kBlockOf1, true, false, false, 0x71, 0x72, true, true},
      {"connect all with a tripped module", kBlockOf1, false, true, true, 0x70, 0x73, true, false},
      {"connect all without the password", kNoBlock, false, true, false, 0x70, 0x45, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Build(2, "1");
    for (uint8_t m : {uint8_t{1}, uint8_t{2}}) {
      ASSERT_EQ(system_->SetOutput(SimUnitRef{0, m}, row.connectedBefore), "");
    }
    if (!row.mains) {
      ASSERT_EQ(system_->SetMains(0, false), "");
    }
    if (row.faultOnModule2) {
      // Module 2 is already off here; the fault keeps it from coming back together with module 1.
      ASSERT_EQ(system_->SetFault(SimUnitRef{0, 2}, 7, true), "");
    }
    EXPECT_EQ(Code(Request(0xFF, row.command, row.block)), row.reply);
    EXPECT_EQ(Connected(1), row.module1After);
    EXPECT_EQ(Connected(2), row.module2After);
  }
}

// Taking off the last inverter output moves the load to the mains and logs 0xAD at the bypass;
// connecting again moves it back and logs 0xAC. No password is set, so the zero block is accepted.
TEST_F(SimModuleCommandsTest, BypassFollowsTheOutputs) {
  Build(2);
  EXPECT_EQ(Status(0xFA)[17], 2) << "load on the inverters";
  EXPECT_EQ(Code(Request(0xFF, 0x71, kNoBlock)), 0x74);
  const SimFrame status = Status(0xFA);
  EXPECT_EQ(status[17], 1) << "load on the mains";
  EXPECT_EQ(status[6], 0xAD);
  EXPECT_EQ(status[38] & 0x80, 0x80) << "no inverter voltage";
  EXPECT_EQ(Code(Request(0xFF, 0x70, kNoBlock)), 0x74);
  EXPECT_EQ(Status(0xFA)[17], 2);
  EXPECT_EQ(Status(0xFA)[6], 0xAC);
}

// A unit answers a command it does not take with code 0x00 rather than with silence, which Code
// would report as 0xEE.
TEST_F(SimModuleCommandsTest, SystemCommandsAreNotModuleCommands) {
  Build(1);
  EXPECT_EQ(Code(Request(0x01, 0x70, kNoBlock)), 0x00);
  EXPECT_EQ(Code(Request(0xFF, 0x53, kNoBlock)), 0x00);
  EXPECT_EQ(Code(Request(0xFA, 0x57, kNoBlock)), 0x00) << "only modules identify themselves";
}

TEST_F(SimModuleCommandsTest, IdentifyFlashesTheIndicatorsForAWhile) {
  Build(1);
  EXPECT_EQ(Status(1)[37], 0x00);
  EXPECT_EQ(Code(Request(0x01, 0x57, kNoBlock)), 0x58);
  EXPECT_EQ(Status(1)[37], 0xFF);
  // The two steps add up to exactly kIdentifyFlashMs: the flashing holds one millisecond before
  // the end and is over at the end itself.
  clock_.Advance(SimModuleCommands::kIdentifyFlashMs - 1);
  EXPECT_EQ(Status(1)[37], 0xFF);
  clock_.Advance(1);
  EXPECT_EQ(Status(1)[37], 0x00);
}

TEST_F(SimModuleCommandsTest, InformationTextsAreSingleByteTextUpToTheCrc) {
  Build(1);
  threePhase_ = false;
  struct Row {
    uint8_t destination;
    uint8_t command;
    uint8_t reply;
  };
  const Row rows[] = {{0x01, 0x46, 0x47}, {0x01, 0x48, 0x49}, {0x01, 0x4A, 0x4B}, {0x01, 0x4C, 0x4D},
                      {0xFA, 0x46, 0x47}, {0xFA, 0x48, 0x49}, {0xFA, 0x4C, 0x4D}, {0x00, 0x4A, 0x4B}};
  for (const Row& row : rows) {
    const auto replies = Ask(*system_, Request(row.destination, row.command));
    ASSERT_EQ(replies.size(), 1u);
    const SimFrame& reply = replies[0];
    EXPECT_EQ(reply[4], row.reply);
    const std::string text(reply.begin() + 5, reply.end() - 2);
    EXPECT_GE(text.size(), 5u) << int{row.command};
    // Holds for signed and unsigned char: a byte of 0x80 or more is either negative and fails the
    // first test, or too large and fails the second.
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int{row.command};
  }
  // The bypass has no setting; the information read skips it.
  EXPECT_EQ(Code(Request(0xFA, 0x4A)), 0x00);
}

TEST_F(SimModuleCommandsTest, ExtensionsRunningTimeAndUptime) {
  Build(1);
  // 1000 counter units (2^17 us each) of running before the start, and exactly 1000 units
  // (131.072 s) since the start.
  system_->Modify(0, [this](SimPhaseSystem* power) {
    SimUnit* unit = power->Find(0x01);
    unit->runningUnitsAtStart = 1000;
    // 131072 ms divided by 131072 us a unit is exactly 1000, so no rounding enters the expected
    // bytes.
    unit->startedAtMs = clock_.NowMs() - 131072;
    unit->diagnostics = {7, 0x1234};
  });
  auto one = [this](const SimFrame& request) {
    const auto replies = Ask(*system_, request);
    return replies.size() == 1 ? replies[0] : SimFrame{};
  };
  EXPECT_EQ(one(Request(0x01, 0x4E, {0x00})), MakeFrame(kPcAddress, 0x01, 0x4F, {0, 0, 1, 0, 0}));
  // The running time adds both parts, 1000 + 1000 = 2000 = 0x07D0, as a five-byte counter, high
  // byte first, after five zero bytes.
  EXPECT_EQ(one(Request(0x01, 0x75)), MakeFrame(kPcAddress, 0x01, 0x76, {0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x07, 0xD0}));
  EXPECT_EQ(one(Request(0x01, 0x50)),
            MakeFrame(kPcAddress, 0x01, 0x51, {0x00, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x07, 0x12, 0x34}));
}

TEST_F(SimModuleCommandsTest, RunningHoursOfAFreshSystemArePlausible) {
  Build(3);
  for (uint8_t module = 1; module <= 3; ++module) {
    const auto replies = Ask(*system_, Request(module, 0x75));
    ASSERT_EQ(replies.size(), 1u);
    const SimFrame& r = replies[0];
    ASSERT_EQ(r.size(), 17u);
    uint64_t counter = 0;
    // Forty bits of counter times 2^17 us stay below 2^57, so the product on the next line fits in
    // 64 bits.
    for (size_t i = 10; i <= 14; ++i) counter = counter << 8 | r[i];
    const uint64_t hours = counter * 131072 / 3600000000ull;
    EXPECT_GE(hours, 1000u);
    EXPECT_LE(hours, 50000u);
  }
}

TEST_F(SimModuleCommandsTest, LastInformationReplyNamesTheKindOfUnit) {
  threePhase_ = true;
  Build(1);
  struct Row {
    uint8_t destination;
    uint8_t command;
    uint8_t reply;
  };
  // Command 0x50 is answered with 0x51, 0x52 or 0x78 depending on the unit, so a reader has to go
  // by the reply code. 0xF9 does not take 0x75 and answers 0x00, while 0x2A does take it.
  const Row rows[] = {{0x31, 0x50, 0x51}, {0x2A, 0x50, 0x52}, {0xF9, 0x50, 0x78}, {0xF9, 0x75, 0x00},
                      {0xF9, 0x46, 0x47}, {0x2A, 0x75, 0x76}};
  for (const Row& row : rows) {
    const auto replies = Ask(*system_, Request(row.destination, row.command));
    ASSERT_EQ(replies.size(), 1u) << int{row.destination};
    EXPECT_EQ(replies[0][4], row.reply) << int{row.destination} << " " << int{row.command};
    if (row.reply == 0x51 || row.reply == 0x52 || row.reply == 0x78) {
      EXPECT_GE(replies[0].size(), 12u);
    }
  }
}

}  // namespace
}  // namespace kestrava::sim
