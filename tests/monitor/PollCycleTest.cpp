// The poll cycle's choice of targets and commands, without any link.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "monitor/PollCycle.h"

namespace kestrava {
namespace {

// Runs ChooseNext `count` times from the present target; returns the targets chosen
// and, in `wraps`, after which choice the cycle wrapped.
std::vector<int> Walk(PollCycle& cycle, int count, std::vector<int>* wraps = nullptr) {
  std::vector<int> targets;
  for (int i = 0; i < count; ++i) {
    // ChooseNext() must stay the left operand: it advances the cycle, so it has to run even when
    // wraps is null.
    if (cycle.ChooseNext() && wraps != nullptr) wraps->push_back(i);
    targets.push_back(cycle.Target());
  }
  return targets;
}

TEST(PollCycle, ResetStartsAtTheSystemWithTheProbeOnTheBypass) {
  PollCycle cycle;
  // The skip and the state are dirtied first, so that Reset() has something to clear.
  cycle.SetSystemSkip(2);
  cycle.SetState(5, ModuleState::Identified);
  cycle.Reset();
  EXPECT_EQ(cycle.Target(), 25);
  EXPECT_EQ(cycle.ProbePointer(), 21);
  EXPECT_EQ(cycle.SystemSkip(), 0u);
  for (int id = 0; id <= 25; ++id) EXPECT_EQ(cycle.State(id), ModuleState::Unconfirmed) << id;
}

TEST(PollCycle, FirstCyclePollsReportedModulesThenProbesOneAddress) {
  PollCycle cycle;
  cycle.Reset();
  cycle.SetState(1, ModuleState::Expected);
  cycle.SetState(2, ModuleState::Expected);
  std::vector<int> wraps;
  // From 25 the walk takes the two Expected units, then the single probe at 21, then the system
  // again. The choice with index 3 is the one that reports the wrap.
  EXPECT_EQ(Walk(cycle, 4, &wraps), (std::vector<int>{1, 2, 21, 25}));
  EXPECT_EQ(wraps, std::vector<int>{3});  // passing 21 closes the cycle
}

TEST(PollCycle, ProbesVisitEveryUnconfirmedAddressOnePerCycle) {
  PollCycle cycle;
  cycle.Reset();
  std::vector<int> probes;
  // Seven rounds take the pointer from 21 up to 24 and then on from 0, which shows that it runs
  // round past the end and steps over 25.
  for (int round = 0; round < 7; ++round) {
    cycle.ChooseNext();
    const int probed = cycle.Target();
    probes.push_back(probed);
    // Without this change of state the pointer would stay put and the same address would be probed
    // every round.
    cycle.SetState(probed, ModuleState::Lost);  // silent: the probe leaves Unconfirmed
    cycle.ChooseNext();
    // An assertion that stops the test, because one wrong target would put all later rounds out of
    // step.
    ASSERT_EQ(cycle.Target(), 25);
  }
  EXPECT_EQ(probes, (std::vector<int>{21, 22, 23, 24, 0, 1, 2}));
}

TEST(PollCycle, SystemAloneWhenNothingElseIsLeft) {
  PollCycle cycle;
  cycle.Reset();
  for (int id = 0; id < 25; ++id) cycle.SetState(id, ModuleState::Lost);
  for (int i = 0; i < 3; ++i) {
    // With one target left, every choice is a whole cycle and so reports a wrap.
    EXPECT_TRUE(cycle.ChooseNext());
    EXPECT_EQ(cycle.Target(), 25);
  }
  // -1 means no address is left to probe. The system is still Unconfirmed after Reset(), yet it
  // does not count as one.
  EXPECT_EQ(cycle.ProbePointer(), -1);
}

TEST(PollCycle, SilentSystemIsLeftOutOfTwoCycles) {
  PollCycle cycle;
  cycle.Reset();
  for (int id = 0; id < 25; ++id) cycle.SetState(id, ModuleState::Lost);
  cycle.SetState(1, ModuleState::Identified);
  cycle.SetSystemSkip(2);  // the system did not answer
  std::vector<int> wraps;
  // Choice 0 polls unit 1 within the current cycle. Choices 1 and 2 wrap but pass over the system,
  // using up the skip of 2; choice 3 wraps and reaches 25, and choice 4 starts on unit 1 again.
  EXPECT_EQ(Walk(cycle, 5, &wraps), (std::vector<int>{1, 1, 1, 25, 1}));
  EXPECT_EQ(wraps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cycle.SystemSkip(), 0u);
}

TEST(PollCycle, PointerStaysOnAnUnconfirmedUnit) {
  PollCycle cycle;
  cycle.Reset();
  for (int id = 0; id < 25; ++id) cycle.SetState(id, ModuleState::Lost);
  cycle.SetState(7, ModuleState::Unconfirmed);
  // Nothing changes the state of 7 here, so it is probed again in each cycle, alternating with the
  // system.
  EXPECT_EQ(Walk(cycle, 4), (std::vector<int>{7, 25, 7, 25}));
  EXPECT_EQ(cycle.ProbePointer(), 7);
}

struct CommandCase {
  int id;
  ModuleState state;
  uint8_t command;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of CommandCase.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << "unit " << c.id << " state " << int(c.state); }

class PollCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(PollCommandTest, ByTargetAndState) {
  PollCycle cycle;
  cycle.Reset();
  cycle.SetState(GetParam().id, GetParam().state);
  EXPECT_EQ(cycle.CommandFor(GetParam().id), GetParam().command);
}

// The system gets 0x61 in both states tried. Other units get 0x01 until Identified, then 0x63,
// except that 23 stays on 0x01 and 24 moves to 0x0B.
INSTANTIATE_TEST_SUITE_P(
    Commands, PollCommandTest,
    testing::Values(CommandCase{25, ModuleState::Unconfirmed, 0x61}, CommandCase{25, ModuleState::Identified, 0x61},
                    CommandCase{3, ModuleState::Expected, 0x01}, CommandCase{3, ModuleState::Unconfirmed, 0x01},
                    CommandCase{3, ModuleState::Identified, 0x63}, CommandCase{21, ModuleState::Identified, 0x63},
                    CommandCase{22, ModuleState::Identified, 0x63}, CommandCase{0, ModuleState::Identified, 0x63},
                    CommandCase{23, ModuleState::Identified, 0x01}, CommandCase{24, ModuleState::Identified, 0x0B},
                    CommandCase{24, ModuleState::Expected, 0x01}));

TEST(PollCycle, NoteAnsweredAndPresence) {
  PollCycle cycle;
  cycle.Reset();
  // -1 is also the probe pointer's value for no address, and must simply count as not present.
  EXPECT_FALSE(cycle.IsPresent(-1));
  EXPECT_FALSE(cycle.IsPresent(4));
  cycle.SetState(4, ModuleState::Lost);
  cycle.NoteAnswered(4);
  // An answer lifts a Lost unit only as far as Expected.
  EXPECT_EQ(cycle.State(4), ModuleState::Expected);
  EXPECT_TRUE(cycle.IsPresent(4));
  cycle.SetState(5, ModuleState::Identified);
  cycle.NoteAnswered(5);
  // A unit already Identified must not be set back by a further answer.
  EXPECT_EQ(cycle.State(5), ModuleState::Identified);
  cycle.SetSystemSkip(2);
  cycle.NoteAnswered(25);
  // An answer from the system ends its skip at once instead of letting the two cycles run out.
  EXPECT_EQ(cycle.SystemSkip(), 0u);
  // The answer alone does not make the system present; that takes a change of its state, as below.
  EXPECT_FALSE(cycle.IsPresent(25));
  cycle.SetState(25, ModuleState::Expected);
  EXPECT_TRUE(cycle.IsPresent(25));
}

}  // namespace
}  // namespace kestrava
