// What the driver holds between poll cycles, over tables of hand-worked cycles: a module
// missing one, two and three polls (and the time that must also pass), cycles in which
// the poll cycle leaves a unit out, the system's silence and staleness, and whether a
// publication would show the whole system.

#include "nut/NutCycleMemory.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace kestrava {
namespace {

using Clock = NutCycleMemory::Clock;
using std::chrono::milliseconds;

constexpr uint8_t kAnswering = 0;
constexpr uint8_t kAbsent = 2;

SystemStatus SystemWithModules(int modules) {
  SystemStatus s;
  s.flags = 0x62;
  s.link.fill(kAbsent);
  for (int n = 1; n <= modules; ++n) s.link[n - 1] = kAnswering;
  return s;
}

InverterStatus Reading(int load, int inputTenths) {
  InverterStatus s;
  s.flags = 0x01;
  s.load = static_cast<uint8_t>(load);
  s.inputVoltage = static_cast<uint16_t>(inputTenths);
  s.temperature1 = 300;
  s.temperature2 = 301;
  return s;
}

// One cycle of module 2 as the table gives it: 'S' answered with its status, 'I'
// answered without one (it identified itself), 'x' polled and silent, '-' not polled.
// Module 1 always answers; the system answers unless `systemSilent`.
CycleReport Cycle(char module2, int load2, bool systemSilent = false, bool systemPolled = true) {
  CycleReport c;
  c.systemPolled = systemPolled;
  if (!systemSilent && systemPolled) c.system = SystemWithModules(2);
  c.polled[1] = c.answered[1] = true;
  c.inverters[1] = Reading(40, 480);
  c.polled[2] = module2 != '-';
  c.answered[2] = module2 == 'S' || module2 == 'I';
  if (module2 == 'S') c.inverters[2] = Reading(load2, 470);
  return c;
}

struct MissCase {
  const char* what;
  std::string module2;  // one letter per cycle, one second apart
  bool heldAtEnd;
  int loadAtEnd;  // module 2's held load, when held
};

class ModuleMissTest : public ::testing::TestWithParam<MissCase> {};

TEST_P(ModuleMissTest, AModuleIsForgottenOnlyAfterThreeMissesAndFiveSeconds) {
  const MissCase& c = GetParam();
  NutCycleMemory memory;
  Clock::time_point now{};
  memory.Reset(now);
  int load = 30;
  for (char step : c.module2) {
    now += milliseconds(1000);
    memory.Take(Cycle(step, ++load), now);
  }
  const CycleReport& held = memory.Held();
  EXPECT_EQ(held.answered[2], c.heldAtEnd) << c.what;
  ASSERT_EQ(held.inverters[2].has_value(), c.heldAtEnd) << c.what;
  if (c.heldAtEnd) {
    EXPECT_EQ(held.inverters[2]->load, c.loadAtEnd) << c.what;
  }
  // Module 1 and the system never left.
  EXPECT_TRUE(held.answered[1]);
  EXPECT_TRUE(held.system.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, ModuleMissTest,
    ::testing::Values(
        // Loads count up from 31, one per cycle: the held load names the cycle it came from.
        MissCase{"answering every cycle", "SSSS", true, 34},
        MissCase{"one miss keeps the last status", "SSx", true, 32},
        MissCase{"two misses keep it", "SSxx", true, 32},
        MissCase{"an identification reply after a miss keeps it too", "SxI", true, 31},
        MissCase{"three misses within five seconds still keep it", "Sxxx", true, 31},
        MissCase{"three misses and five seconds forget it", "Sxxxxx", false, 0},
        MissCase{"cycles without its poll count once it has missed", "Sx----", false, 0},
        MissCase{"a module never polled is not forgotten for it", "S-----", true, 31},
        MissCase{"an answer in between starts the count again", "SxxSxxxx", true, 34},
        MissCase{"back after being forgotten", "SxxxxxxS", true, 38},
        MissCase{"never answered: nothing to hold", "xxx", false, 0}),
    [](const ::testing::TestParamInfo<MissCase>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(NutCycleMemoryTest, TotalsCountAHeldModuleUntilItIsForgotten) {
  NutCycleMemory memory;
  Clock::time_point now{};
  memory.Reset(now);
  memory.Take(Cycle('S', 50), now += milliseconds(1000));
  EXPECT_EQ(memory.Held().averageInputVoltage, 475);  // (480 + 470 + 1) div 2
  memory.Take(Cycle('x', 0), now += milliseconds(1000));
  EXPECT_EQ(memory.Held().averageInputVoltage, 475) << "module 2's last input still counts";
  for (int i = 0; i < 5; ++i) memory.Take(Cycle('x', 0), now += milliseconds(1000));
  EXPECT_EQ(memory.Held().averageInputVoltage, 480) << "module 1 alone";
  EXPECT_EQ(memory.Held().hottestTemperature, 301);
}

struct SilenceCase {
  const char* what;
  std::string system;  // per cycle, 500 ms apart: 'A' answered, 'x' polled and silent, '-' skipped
  bool silent;
};

class SystemSilenceTest : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SystemSilenceTest, StaleOnlyAfterThreePolledMissesAndFiveSeconds) {
  const SilenceCase& c = GetParam();
  NutCycleMemory memory;
  Clock::time_point now{};
  memory.Reset(now);
  for (char step : c.system) {
    now += milliseconds(500);
    memory.Take(Cycle('S', 40, step != 'A', step != '-'), now);
  }
  EXPECT_EQ(memory.SystemSilent(), c.silent) << c.what;
  // Its last summary is held until then.
  const bool answeredOnce = c.system.find('A') != std::string::npos;
  EXPECT_EQ(memory.Held().system.has_value(), answeredOnce && !c.silent) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, SystemSilenceTest,
    ::testing::Values(
        // The poll cycle leaves a silent system out of the next two cycles.
        SilenceCase{"one lost reply", "AAx--A", false},
        SilenceCase{"three polled misses in 4 s", "Ax--x--x", false},
        SilenceCase{"skipped cycles alone do not count", "Ax------------", false},
        SilenceCase{"three polled misses in 4.5 s", "Ax--x--x--", false},
        SilenceCase{"three polled misses and 5 s", "Ax--x--x---", true},
        SilenceCase{"many quick misses but not yet 5 s", "Axxxxxxxx", false},
        SilenceCase{"many misses and 5 s", "Axxxxxxxxxx", true},
        SilenceCase{"an answer ends it", "Ax--x--x--A", false},
        SilenceCase{"never answered since the link came up, 5 s", "x--x--x--x", true},
        SilenceCase{"never answered, 2 s", "x--x", false}),
    [](const ::testing::TestParamInfo<SilenceCase>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(NutCycleMemoryTest, WholeOnceEveryAnsweringUnitHasItsStatus) {
  NutCycleMemory memory;
  Clock::time_point now{};
  memory.Reset(now);
  EXPECT_FALSE(memory.Whole()) << "no system yet";
  // The first cycles after the link came up: the modules identify themselves first.
  memory.Take(Cycle('I', 0), now += milliseconds(500));
  EXPECT_FALSE(memory.Whole()) << "module 2 has no status yet";
  memory.Take(Cycle('S', 40), now += milliseconds(500));
  EXPECT_TRUE(memory.Whole());
  // The system also reports the bypass answering: its status is wanted too.
  CycleReport withBypass = Cycle('S', 40);
  withBypass.system->link[20] = kAnswering;
  memory.Take(withBypass, now += milliseconds(500));
  EXPECT_FALSE(memory.Whole());
  withBypass.answered[21] = true;
  withBypass.bypass = BypassStatus();
  memory.Take(withBypass, now += milliseconds(500));
  EXPECT_TRUE(memory.Whole());
  // A reset forgets everything.
  memory.Reset(now);
  EXPECT_FALSE(memory.Held().answered[1]);
  EXPECT_FALSE(memory.Whole());
}

}  // namespace
}  // namespace kestrava
