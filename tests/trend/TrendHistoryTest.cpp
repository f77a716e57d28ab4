// The trend history: its bound and wrap-around, gaps, units that come later, and the
// conversion of a known cycle's replies into physical units.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TrendTestSupport.h"
#include "trend/TrendHistory.h"

namespace kestrava {
namespace {

using test::CycleOf;
using Q = TrendQuantity;

TEST(TrendHistoryTest, HoldsTheNewestCyclesOnceFullAndWrapsAround) {
  TrendHistory history(3);
  const uint64_t before = history.Revision();
  for (int i = 0; i < 7; ++i) history.Append(1000 * (i + 1), CycleOf({{1, static_cast<uint16_t>(100 + i)}}));
  EXPECT_NE(history.Revision(), before);
  ASSERT_EQ(history.Capacity(), 3u);
  ASSERT_EQ(history.Size(), 3u);
  // Cycles 5, 6 and 7 remain, oldest first.
  for (size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(history.TimeAt(index), static_cast<int64_t>(1000 * (index + 5)));
    EXPECT_EQ(history.ValueAt(1, Q::Load, index), std::optional<double>(104 + index));
  }
  EXPECT_EQ(history.ValueAt(1, Q::Load, 3), std::nullopt);  // past the end
  // Filling the history further never makes it hold more.
  const size_t full = history.MemoryBytes();
  for (int i = 0; i < 10; ++i) history.Append(9000 + i, CycleOf({{1, 1}}));
  EXPECT_EQ(history.MemoryBytes(), full);
  EXPECT_LE(full, TrendHistory::MemoryBytesWhenFull(3, 1));
}

TEST(TrendHistoryTest, SilentUnitsAreGapsAndLaterUnitsJoinWithGapsBefore) {
  // Capacity 4, six cycles: the last four are held, and the wrap happens while units come and go.
  //   cycle:    1    2    3    4    5    6
  //   unit 1:  10   11    -    -   14   15     (silent in 3 and 4)
  //   unit 4:   -    -    -   23   24    -     (appears in cycle 4, while the rings fill)
  //   unit 21:  -    -    -    -    -   35     (appears once the rings are full and wrap)
  TrendHistory history(4);
  history.Append(1, CycleOf({{1, 10}}));
  history.Append(2, CycleOf({{1, 11}}));
  history.Append(3, CycleOf({}));
  history.Append(4, CycleOf({{4, 23}}));
  history.Append(5, CycleOf({{1, 14}, {4, 24}}));
  history.Append(6, CycleOf({{1, 15}, {21, 35}}));

  EXPECT_EQ(history.Units(), (std::vector<int>{1, 4, 21}));
  ASSERT_EQ(history.Size(), 4u);  // cycles 3 .. 6
  const std::optional<double> gap;
  struct Case {
    int unit;
    Q quantity;
    std::vector<std::optional<double>> values;  // cycles 3 .. 6
  };
  const Case cases[] = {
      {1, Q::Load, {gap, gap, 14.0, 15.0}},
      {1, Q::OutputVoltage, {gap, gap, 14.0, 15.0}},
      {4, Q::Load, {gap, 23.0, 24.0, gap}},
      {21, Q::MainsVoltage, {gap, gap, gap, 35.0}},
      {21, Q::Load, {gap, gap, gap, gap}},        // the bypass carries no module quantity
      {1, Q::MainsVoltage, {gap, gap, gap, gap}},  // nor a module a bypass one
      {7, Q::Load, {gap, gap, gap, gap}},          // never answered
  };
  for (const Case& c : cases) {
    for (size_t index = 0; index < 4; ++index) {
      EXPECT_EQ(history.ValueAt(c.unit, c.quantity, index), c.values[index])
          << "unit " << c.unit << " quantity " << static_cast<int>(c.quantity) << " index " << index;
    }
  }
  // A unit whose samples have all been dropped is still listed.
  for (int i = 0; i < 4; ++i) history.Append(10 + i, CycleOf({{1, 1}}));
  EXPECT_EQ(history.Units(), (std::vector<int>{1, 4, 21}));
  EXPECT_EQ(history.ValueAt(4, Q::Load, 3), gap);
}

TEST(TrendHistoryTest, KnownRepliesReadInTheirPhysicalUnits) {
  CycleReport report;
  InverterStatus module;
  module.activePower = 1234;     // W
  module.apparentPower = 1500;   // VA
  module.outputCurrent = 57;     // 0.1 A
  module.load = 40;              // %
  module.outputVoltage = 230;    // V
  module.outputFrequency = 499;  // 0.1 Hz
  module.inputVoltage = 2298;    // 0.1 V
  module.inputCurrent = 6;       // A
  module.temperature1 = 310;     // K
  module.temperature2 = 0xFFFF;  // K, the highest the reply can carry
  report.inverters[3] = module;
  BypassStatus bypass;
  bypass.inverterVoltage = 231;
  bypass.inverterFrequency = 501;
  bypass.mainsVoltage = 228;
  bypass.mainsFrequency = 498;
  bypass.outputVoltage = 229;
  bypass.outputCurrent = 52;
  bypass.outputPower = 123;  // 0.1 kW
  bypass.apparentPower = 7;  // 0.1 kVA
  bypass.temperature = 250;  // K: below freezing
  report.bypass = bypass;

  TrendHistory history(10);
  history.Append(5000, ReadTrendValues(report));
  struct Case {
    int unit;
    Q quantity;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {3, Q::ActivePower, 1234, "1234"},
      {3, Q::ApparentPower, 1500, "1500"},
      {3, Q::OutputCurrent, 5.7, "5.7"},
      {3, Q::Load, 40, "40"},
      {3, Q::OutputVoltage, 230, "230"},
      {3, Q::OutputFrequency, 49.9, "49.9"},
      {3, Q::InputVoltage, 229.8, "229.8"},
      {3, Q::InputCurrent, 6, "6"},
      {3, Q::Temperature1, 37, "37"},
      {3, Q::Temperature2, 65534 - 273, "65261"},  // 65535 stays a value, one kelvin lower
      {21, Q::BypassInverterVoltage, 231, "231"},
      {21, Q::BypassInverterFrequency, 50.1, "50.1"},
      {21, Q::MainsVoltage, 228, "228"},
      {21, Q::MainsFrequency, 49.8, "49.8"},
      {21, Q::BypassOutputVoltage, 229, "229"},
      {21, Q::BypassOutputCurrent, 52, "52"},
      {21, Q::BypassOutputPower, 12.3, "12.3"},
      {21, Q::BypassApparentPower, 0.7, "0.7"},
      {21, Q::BypassTemperature, -23, "-23"},
  };
  for (const Case& c : cases) {
    const auto value = history.ValueAt(c.unit, c.quantity, 0);
    ASSERT_TRUE(value.has_value()) << static_cast<int>(c.quantity);
    EXPECT_DOUBLE_EQ(*value, c.value) << static_cast<int>(c.quantity);
    EXPECT_EQ(PhysicalText(c.quantity, history.RawAt(c.unit, c.quantity, 0)), c.text) << static_cast<int>(c.quantity);
  }
  EXPECT_EQ(history.Units(), (std::vector<int>{3, 21}));
}

TEST(TrendHistoryTest, LowerBoundFindsTheFirstCycleAtOrAfterATime) {
  // Capacity 4 after six cycles: 3000, 4000, 4000 (a clock set back to 3500), 6000 held.
  TrendHistory history(4);
  for (const int64_t time : {1000, 2000, 3000, 4000, 3500, 6000}) history.Append(time, CycleOf({{1, 1}}));
  ASSERT_EQ(history.Size(), 4u);
  EXPECT_EQ(history.TimeAt(2), 4000);  // never earlier than the cycle before
  const std::pair<int64_t, size_t> cases[] = {
      {0, 0}, {3000, 0}, {3001, 1}, {4000, 1}, {4001, 3}, {6000, 3}, {6001, 4},
  };
  for (const auto& [time, index] : cases) EXPECT_EQ(history.LowerBound(time), index) << time;
  EXPECT_EQ(TrendHistory(4).LowerBound(0), 0u);
}

}  // namespace
}  // namespace kestrava
