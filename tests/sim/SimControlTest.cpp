// The control lines: what each answers and what it changes.

#include <gtest/gtest.h>

#include <string>

#include "SimTestRequests.h"
#include "sim/SimControl.h"
#include "sim/SimFaultInjector.h"
#include "sim/SimManualClock.h"
#include "sim/SimPhaseSystem.h"

namespace kestrava::sim {
namespace {

using test::Ask;
using test::Poll;

class SimControlTest : public ::testing::Test {
 protected:
  // Called by each test itself, as the kind of system differs. The control works on the system, so
  // the system is made first.
  void Build(bool threePhase = false) {
    SimOptions options;
    options.modules = 3;
    options.drift = false;
    options.eventIntervalMs = 0;
    options.threePhase = threePhase;
    system_ = std::make_unique<SimSystem>(options, clock_);
    control_ = std::make_unique<SimControl>(*system_, &faults_);
  }
  // Drops the quit flag; the test of "quit" calls Execute directly.
  std::string Run(const std::string& line) {
    bool quit = false;
    return control_->Execute(line, quit);
  }
  bool Answers(uint8_t destination) { return !Ask(*system_, Poll(destination, 0x01)).empty(); }
  // A silent unit yields 41 zero bytes, so the checks can index the result (up to 33) without a
  // test for an empty reply.
  SimFrame Status(uint8_t destination) {
    const auto replies = Ask(*system_, Poll(destination, 0x63));
    return replies.empty() ? SimFrame(41, 0) : replies[0];
  }

  SimManualClock clock_;
  SimFaultInjector faults_{SimFaultRates{}, 1};
  std::unique_ptr<SimSystem> system_;
  std::unique_ptr<SimControl> control_;
};

TEST_F(SimControlTest, MalformedLinesAreRefusedAndChangeNothing) {
  Build();
  // Unknown words, missing or surplus arguments and values just past a limit, such as 256 for a
  // one-byte event code. "phase 2" is refused because this system has a single phase.
  const char* lines[] = {
      "explode",          "silent",           "silent 21",      "silent bypass extra", "silent -1",
      "event 1",          "event 1 256",      "event 1 0x1G",   "fault 1 64",          "fault 1 3 maybe",
      "output 1 up",      "output bypass on", "mains",          "set 1 power",         "set 1 watts 5",
      "set 1 power -3",   "set 1 power 70000", "rate drop 1.5", "rate boom 0.5",       "rate drop x",
      "phase 2",          "loader 0",         "loader 21",      "restart",             "password a b",
      "password bad!",    "show 7",           "event test 0x05", "clearlog system",    "storefault test on", "refuseparams test on", "refuseparams 1 maybe",
      "loaderfault both", "silent controller", "button bypass on", "button 1 up", "demand", "demand 201", "demand lots",
  };
  for (const char* line : lines) EXPECT_EQ(Run(line).rfind("error: ", 0), 0u) << line;
  // The units named in the refused "silent" lines must still answer, and the refused drop rates
  // must not have been stored.
  for (uint8_t unit : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{0xFA}}) EXPECT_TRUE(Answers(unit));
  EXPECT_EQ(faults_.rates().drop, 0);
}

TEST_F(SimControlTest, ShowWithoutAUnitCountsTheFaultsInjected) {
  Build();
  EXPECT_EQ(Run("show"), "ok replies 0 dropped 0 corrupted 0 delayed 0 split 0 foreign 0 noise 0 vanished 0");
  EXPECT_EQ(Run("rate drop 1"), "ok");
  // The injector is called directly, without the bus; at rate 1 all three replies are dropped, and
  // dropped replies still count as replies.
  for (int i = 0; i < 3; ++i) faults_.Shape(MakeFrame(kPcAddress, 0x01, 0x64, std::vector<uint8_t>(33, 0)));
  EXPECT_EQ(Run("show"), "ok replies 3 dropped 3 corrupted 0 delayed 0 split 0 foreign 0 noise 0 vanished 0");
  bool quit = false;
  // Without an injector there is nothing to count, so the same line is an error.
  EXPECT_EQ(SimControl(*system_, nullptr).Execute("show", quit).rfind("error: ", 0), 0u);
}

// One system goes through the whole sequence, so later checks build on earlier commands and their
// order matters.
TEST_F(SimControlTest, CommandsChangeWhatTheyName) {
  Build();
  EXPECT_EQ(Run(""), "ok");
  EXPECT_EQ(Run("# a comment"), "ok");
  EXPECT_EQ(Run("silent 2"), "ok");
  EXPECT_FALSE(Answers(2));
  EXPECT_EQ(Run("present 2"), "ok");
  EXPECT_TRUE(Answers(2));
  EXPECT_EQ(Run("absent bypass"), "ok");
  EXPECT_FALSE(Answers(0xFA));
  EXPECT_EQ(Ask(*system_, Poll(0xFF, 0x61))[0][26], 2) << "the system reports the bypass absent";
  EXPECT_EQ(Run("present bypass"), "ok");
  EXPECT_EQ(Run("event 3 0x9E"), "ok");
  EXPECT_EQ(Status(3)[6], 0x9E);
  EXPECT_EQ(Run("fault 3 9"), "ok");
  // Fault 9 appears as bit 1 of this byte (9 = 8 + 1), and its end is logged as 0x49, which is
  // 0x40 + 9.
  EXPECT_EQ(Status(3)[8], 0x02);
  EXPECT_EQ(Run("fault 3 9 off"), "ok");
  EXPECT_EQ(Status(3)[8], 0x00);
  EXPECT_EQ(Status(3)[6], 0x49) << "end of fault 9";
  EXPECT_EQ(Run("output 1 off"), "ok");
  EXPECT_EQ(Status(1)[5] & 0x01, 0);
  EXPECT_EQ(Run("button 1 on"), "ok");
  EXPECT_EQ(Status(1)[5] & 0x03, 0x03) << "output connected, on button held";
  EXPECT_EQ(Status(1)[6], 0xA0);
  // The button is released by the simulator after its hold time, but moving the clock is not
  // enough: Advance has to run to act on it.
  clock_.Advance(SimPhaseSystem::kButtonHoldMs);
  system_->Advance();
  EXPECT_EQ(Status(1)[5] & 0x02, 0) << "released";
  EXPECT_EQ(Run("button 1 off"), "ok");
  EXPECT_EQ(Status(1)[5] & 0x05, 0x04) << "output disconnected, off button held";
  EXPECT_EQ(Run("set 2 temp1 340"), "ok");
  // High byte first: 340 is 0x0154, so the bytes are 0x01 and 0x54.
  EXPECT_EQ(Status(2)[32] << 8 | Status(2)[33], 340);
  EXPECT_EQ(Run("set bypass mains-voltage 241"), "ok");
  EXPECT_EQ(Status(0xFA)[23], 241);
  EXPECT_EQ(Run("set 2 temp1 auto"), "ok");
  EXPECT_NE(Status(2)[32] << 8 | Status(2)[33], 340);
  EXPECT_EQ(Run("demand 0"), "ok");
  EXPECT_EQ(Status(2)[17] << 8 | Status(2)[18], 0) << "no load, no power";
  EXPECT_EQ(Run("demand auto"), "ok");
  EXPECT_EQ(Run("mains off"), "ok");
  EXPECT_EQ(Ask(*system_, Poll(0xFF, 0x61))[0][5] & 0x01, 0x01);
  EXPECT_EQ(Run("rate corrupt 0.25"), "ok");
  EXPECT_EQ(faults_.rates().corrupt, 0.25);
  EXPECT_EQ(Run("loader 3"), "ok");
  EXPECT_TRUE(Answers(0xFB));
  EXPECT_EQ(Run("loader 2").rfind("error: ", 0), 0u) << "one module at a time";
  EXPECT_EQ(Run("restart"), "ok");
  EXPECT_FALSE(Answers(0xFB));
  // Module 1 is still disconnected from "button 1 off" above.
  EXPECT_EQ(Run("show 1").rfind("ok present, output disconnected", 0), 0u);
  EXPECT_EQ(Run("password Abc-1"), "ok");
  EXPECT_EQ(Ask(*system_, test::Request(0x01, 0x53, std::vector<uint8_t>(8, 0)))[0][4], 0x45);
  // Without an argument the command removes the password, and the same request is accepted again.
  EXPECT_EQ(Run("password"), "ok");
  EXPECT_EQ(Ask(*system_, test::Request(0x01, 0x53, std::vector<uint8_t>(8, 0)))[0][4], 0x55);
  bool quit = false;
  EXPECT_EQ(control_->Execute("quit", quit), "ok");
  EXPECT_TRUE(quit);
}

TEST_F(SimControlTest, PhaseSelectsTheSystemCommandsAddress) {
  Build(true);
  EXPECT_EQ(Run("phase 0").rfind("error: ", 0), 0u);
  EXPECT_EQ(Run("silent 1"), "ok");  // phase 1 by default
  // Unit 1 is at 0x31, 0x61 and 0x91 in phases 1 to 3, a step of 0x30 per phase. The controller's
  // 0xF9 is outside this scheme, so the chosen phase does not matter to it.
  EXPECT_FALSE(Answers(0x31));
  EXPECT_EQ(Run("phase 3"), "ok");
  EXPECT_EQ(Run("silent 1"), "ok");
  EXPECT_FALSE(Answers(0x91));
  EXPECT_TRUE(Answers(0x61));
  EXPECT_EQ(Run("silent controller"), "ok");
  EXPECT_FALSE(Answers(0xF9));
}

}  // namespace
}  // namespace kestrava::sim
