// The system row's totals and the results of a full cycle.
#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>
#include <vector>

#include "monitor/CycleAccumulators.h"

namespace kestrava {
namespace {

// Keys the cells by column, so that comparisons do not depend on the order in which SystemRowCells
// lists them.
std::map<int, std::string> Totals(const CycleAccumulators& accumulators) {
  std::map<int, std::string> map;
  for (const auto& [column, text] : accumulators.SystemRowCells()) map[column] = text;
  return map;
}

// Voltages are in tenths of a volt, so 2300 is 230.0 V. Bit 0x01 of the flags marks the module as
// connected; fields not set here keep the defaults of InverterStatus.
InverterStatus Module(uint16_t inputVoltage, bool connected = true) {
  InverterStatus s;
  s.flags = connected ? 0x01 : 0x00;
  s.inputVoltage = inputVoltage;
  return s;
}

struct AverageCase {
  const char* name;
  std::vector<uint16_t> voltages;
  int average;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AverageCase.
void PrintTo(const AverageCase& c, std::ostream* os) { *os << c.name; }

class AverageInputVoltageTest : public testing::TestWithParam<AverageCase> {};

// From three modules on, the lowest and highest readings are dropped: 2300, 2310, 2321 and 2500
// leave 2310 and 2321, whose mean 2315.5 rounds up to 2316. With two modules both count, and with
// none the result is -1.
TEST_P(AverageInputVoltageTest, ExtremesLeftOutFromThreeModules) {
  CycleAccumulators accumulators;
  // Numbering starts at 1 because a module added under id 0 does not enter the average.
  int id = 1;
  for (uint16_t v : GetParam().voltages) accumulators.AddInverter(id++, Module(v));
  EXPECT_EQ(accumulators.AverageInputVoltage(), GetParam().average);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AverageInputVoltageTest,
    testing::Values(AverageCase{"None", {}, -1}, AverageCase{"One", {2305}, 2305},
                    AverageCase{"TwoRoundHalfUp", {2300, 2311}, 2306},
                    AverageCase{"ThreeMiddleOnly", {2300, 2310, 2500}, 2310},
                    AverageCase{"FourTwoMiddle", {2300, 2310, 2321, 2500}, 2316},
                    // Twenty modules at 400 V: the sum passes 65535 and must not wrap.
                    AverageCase{"TwentyHighVoltages", std::vector<uint16_t>(20, 4000), 4000}),
    [](const testing::TestParamInfo<AverageCase>& c) { return std::string(c.param.name); });

TEST(CycleAccumulators, SystemRowOfTwoModulesOneConnected) {
  CycleAccumulators accumulators;
  InverterStatus a = Module(2300, true);
  a.activePower = 1234;
  a.apparentPower = 1500;
  a.outputCurrent = 600;
  a.load = 41;
  a.outputVoltage = 231;
  a.outputFrequency = 500;
  a.inputCurrent = 6;
  a.temperature1 = 320;
  a.temperature2 = 330;
  a.flags |= 0x02;  // on-button
  InverterStatus b = Module(2311, false);
  b.activePower = 1001;
  b.apparentPower = 1100;
  b.outputCurrent = 450;
  b.load = 30;
  b.outputVoltage = 100;  // not connected: left out of the voltage average
  b.outputFrequency = 499;
  b.inputCurrent = 5;
  b.temperature1 = 400;  // not connected: left out of the hottest temperature
  accumulators.AddInverter(1, a);
  accumulators.AddInverter(2, b);
  // Power, current and load are summed over both modules, connected or not: 1234 + 1001 = 2235 W,
  // 600 + 450 = 1050 and 6 + 5 = 11. The input voltage also takes in both, (2300 + 2311) / 2 =
  // 2305.5, shown as 230.6.
  const std::map<int, std::string> expected = {
      {4, "2240Вт"},  // 2235 rounded
      {5, "2600В*А"},
      {6, "105 A"},   // 1050 tenths
      {7, "71 %"},    // (71 + 0) div 1: the load of both divided by the one connected
      {8, "231В"},
      {9, "50.0Гц"},  // the first reply's frequency, no module synchronised
      {10, "230.6В"},
      {11, "11 A"},
      {19, "1"},
      {20, "-"},
  };
  EXPECT_EQ(Totals(accumulators), expected);
  CycleResults results;
  accumulators.StoreResults(results);
  // Index 25 is 1 while no parameter memory fault has been added; index 26 is 1 because module 1
  // is connected.
  EXPECT_EQ(results.memoryFlags[25], 1);
  EXPECT_EQ(results.memoryFlags[26], 1);
  EXPECT_EQ(results.averageInputVoltage, 2306);
  // The higher of module 1's two temperatures.
  EXPECT_EQ(results.hottestTemperature, 330);
}

TEST(CycleAccumulators, EmptyCycleShowsDashes) {
  CycleAccumulators accumulators;
  const std::map<int, std::string> expected = {
      {4, "0Вт"}, {5, "0В*А"}, {6, "0.0 A"}, {7, "-"}, {8, "-"}, {9, "-"}, {10, "-"}, {11, "0 A"}, {19, "-"}, {20, "-"},
  };
  EXPECT_EQ(Totals(accumulators), expected);
  CycleResults results;
  // A leftover value from an earlier cycle: StoreResults must overwrite it with 0 even though no
  // module gave a temperature.
  results.hottestTemperature = 999;
  accumulators.AddParameterMemoryFault();
  accumulators.StoreResults(results);
  EXPECT_EQ(results.memoryFlags[25], 0);
  EXPECT_EQ(results.memoryFlags[26], 0);
  EXPECT_EQ(results.averageInputVoltage, -1);
  EXPECT_EQ(results.hottestTemperature, 0);
}

// The first reply's 49.8 Hz serves only until a module with flag 0x10 reports; its 50.1 Hz then
// replaces it, and the later 49.7 Hz does not.
TEST(CycleAccumulators, SynchronisedModuleGivesTheReferenceFrequency) {
  CycleAccumulators accumulators;
  InverterStatus first = Module(2300);
  first.outputFrequency = 498;
  InverterStatus synchronised = Module(2300);
  synchronised.outputFrequency = 501;
  synchronised.flags |= 0x10;
  InverterStatus later = Module(2300);
  later.outputFrequency = 497;
  accumulators.AddInverter(1, first);
  accumulators.AddInverter(2, synchronised);
  accumulators.AddInverter(3, later);
  EXPECT_EQ(Totals(accumulators).at(9), "50.1Гц");
}

TEST(CycleAccumulators, ModuleOffTheBusCountsOnlyForTheHottestTemperature) {
  CycleAccumulators accumulators;
  InverterStatus off = Module(2400, true);
  off.activePower = 5000;
  off.load = 90;
  off.temperature2 = 350;
  // Id 0 stands for a module off the bus. Its power, load and voltage are skipped, and index 26
  // stays 0 although its connected bit is set.
  accumulators.AddInverter(0, off);
  const auto totals = Totals(accumulators);
  EXPECT_EQ(totals.at(4), "0Вт");
  EXPECT_EQ(totals.at(7), "-");
  EXPECT_EQ(totals.at(10), "-");
  CycleResults results;
  accumulators.StoreResults(results);
  EXPECT_EQ(results.hottestTemperature, 350);
  EXPECT_EQ(results.memoryFlags[26], 0);
}

TEST(CycleAccumulators, ResetForgetsTheCycle) {
  CycleAccumulators accumulators;
  accumulators.AddInverter(1, Module(2300));
  accumulators.AddParameterMemoryFault();
  accumulators.Reset();
  CycleResults results;
  accumulators.StoreResults(results);
  EXPECT_EQ(results.averageInputVoltage, -1);
  // Back to 1, so Reset has dropped the fault as well as the module's readings.
  EXPECT_EQ(results.memoryFlags[25], 1);
  EXPECT_EQ(Totals(accumulators).at(4), "0Вт");
}

}  // namespace
}  // namespace kestrava
