// The trend history: 24 hours held at bounded memory whatever the poll rate, spikes kept
// inside a bucket, gaps, units that come later, and the conversion of a known cycle's
// replies into physical units. Times are made up, never the clock's.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TrendTestSupport.h"
#include "trend/TrendHistory.h"

namespace kestrava {
namespace {

using test::CycleOf;
using Q = TrendQuantity;

constexpr int64_t kSecond = 1000;
constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kStart = 1'800'000'000'000;  // a whole second

// 27 hours of cycles at ten a second: the last 24 hours are held whatever the
// rate, the memory stops growing once the history is full and stays within its stated
// bound, and a one-cycle spike or dip inside a second shows as that second's highest or
// lowest, in the fine buckets of the last hours and in the coarse ones of the day.
TEST(TrendHistoryTest, ADayOfFastCyclesKeepsTwentyFourHoursAndItsSpikes) {
  TrendHistory history;
  const int64_t end = kStart + kDay + 3 * kHour;
  const int64_t oldSpike = end - 20 * kHour + 300;  // only the coarse buckets hold it
  const int64_t newSpike = end - kHour + 700;       // inside the fine buckets' hours
  const int64_t dip = end - kHour + 5 * kSecond + 400;
  const TrendCycleValues quiet = CycleOf({{1, 50}, {21, 230}});
  const TrendCycleValues spike = CycleOf({{1, 90}, {21, 230}});
  const TrendCycleValues low = CycleOf({{1, 10}, {21, 230}});
  size_t fullBytes = 0;
  for (int64_t time = kStart; time < end; time += 100) {
    history.Append(time, time == oldSpike || time == newSpike ? spike : time == dip ? low : quiet);
    // Full from the first day on: nothing more is allocated after it.
    if (time == kStart + kDay + kHour) fullBytes = history.MemoryBytes();
  }
  ASSERT_GT(history.Size(), 0u);
  EXPECT_EQ(history.TimeAt(history.Size() - 1), end - 100);
  EXPECT_GE(history.TimeAt(history.Size() - 1) - history.TimeAt(0), kDay);
  EXPECT_LT(history.TimeAt(history.Size() - 1) - history.TimeAt(0), kDay + kHour);
  EXPECT_EQ(history.MemoryBytes(), fullBytes);
  EXPECT_LE(history.MemoryBytes(), TrendHistory::MemoryBytesWhenFull(2));
  // The stated bound for a full system: well under what a sample per cycle would take.
  EXPECT_LT(TrendHistory::MemoryBytesWhenFull(22), size_t{20} << 20);

  // The bucket holding `time`: the first whose newest cycle is not earlier.
  const auto sampleAt = [&](int64_t time) {
    return history.SampleAt(1, Q::Load, history.LowerBound(time));
  };
  struct Case {
    int64_t time;
    uint16_t low, high, last;
  };
  const Case cases[] = {
      {oldSpike, 50, 90, 50},
      {newSpike, 50, 90, 50},
      {dip, 10, 50, 50},
      {end - 3 * kHour, 50, 50, 50},  // a quiet coarse bucket
      {end - 30 * kSecond, 50, 50, 50},  // a quiet fine bucket
  };
  for (const Case& c : cases) {
    const TrendSample sample = sampleAt(c.time);
    EXPECT_EQ(sample.low, c.low) << c.time - kStart;
    EXPECT_EQ(sample.high, c.high) << c.time - kStart;
    EXPECT_EQ(sample.last, c.last) << c.time - kStart;
  }
  // The last two hours are held a second a bucket, the day before fifteen seconds a bucket.
  const auto bucketLength = [&](int64_t time) {
    const size_t index = history.LowerBound(time);
    return history.TimeAt(index + 1) - history.TimeAt(index);
  };
  EXPECT_EQ(bucketLength(end - 30 * kSecond), kSecond);
  EXPECT_EQ(bucketLength(end - 3 * kHour), 15 * kSecond);
  // The bypass's quantity beside the module's.
  EXPECT_EQ(history.ValueAt(21, Q::MainsVoltage, 0), std::optional<double>(230));
  for (size_t index = 1; index < history.Size(); ++index) ASSERT_LT(history.TimeAt(index - 1), history.TimeAt(index));
}

// Gaps in a bucket's cycles: a unit silent in some of a second's cycles keeps the values
// it gave; one silent in all of them is a gap there.
TEST(TrendHistoryTest, SilentUnitsAreGapsAndLaterUnitsJoinWithGapsBefore) {
  //   second:   1    2    3    4    5    6
  //   unit 1:  10   11    -    -   14   15     (silent in 3 and 4)
  //   unit 4:   -    -    -   23   24    -     (appears in second 4)
  //   unit 21:  -    -    -    -    -   35     (appears last)
  // In second 2 a second cycle finds unit 1 silent: its value of the second stays.
  TrendHistory history;
  history.Append(kStart + 1 * kSecond, CycleOf({{1, 10}}));
  history.Append(kStart + 2 * kSecond, CycleOf({{1, 11}}));
  history.Append(kStart + 2 * kSecond + 500, CycleOf({}));
  history.Append(kStart + 3 * kSecond, CycleOf({}));
  history.Append(kStart + 4 * kSecond, CycleOf({{4, 23}}));
  history.Append(kStart + 5 * kSecond, CycleOf({{1, 14}, {4, 24}}));
  history.Append(kStart + 6 * kSecond, CycleOf({{1, 15}, {21, 35}}));

  EXPECT_EQ(history.Units(), (std::vector<int>{1, 4, 21}));
  ASSERT_EQ(history.Size(), 6u);
  EXPECT_EQ(history.TimeAt(1), kStart + 2 * kSecond + 500);
  const std::optional<double> gap;
  struct Case {
    int unit;
    Q quantity;
    std::vector<std::optional<double>> values;  // seconds 1 .. 6
  };
  const Case cases[] = {
      {1, Q::Load, {10.0, 11.0, gap, gap, 14.0, 15.0}},
      {1, Q::OutputVoltage, {10.0, 11.0, gap, gap, 14.0, 15.0}},
      {4, Q::Load, {gap, gap, gap, 23.0, 24.0, gap}},
      {21, Q::MainsVoltage, {gap, gap, gap, gap, gap, 35.0}},
      {21, Q::Load, {gap, gap, gap, gap, gap, gap}},        // the bypass carries no module quantity
      {1, Q::MainsVoltage, {gap, gap, gap, gap, gap, gap}},  // nor a module a bypass one
      {7, Q::Load, {gap, gap, gap, gap, gap, gap}},          // never answered
  };
  for (const Case& c : cases) {
    for (size_t index = 0; index < 6; ++index) {
      EXPECT_EQ(history.ValueAt(c.unit, c.quantity, index), c.values[index])
          << "unit " << c.unit << " quantity " << static_cast<int>(c.quantity) << " index " << index;
    }
  }
  EXPECT_EQ(history.ValueAt(1, Q::Load, 6), gap);  // past the end
  EXPECT_TRUE(history.SampleAt(1, Q::Load, 6).IsGap());
  // A unit whose samples have all been dropped is still listed.
  for (int64_t time = kStart + kDay; time <= kStart + 3 * kDay; time += 15 * kSecond) {
    history.Append(time, CycleOf({{1, 1}}));
  }
  EXPECT_EQ(history.Units(), (std::vector<int>{1, 4, 21}));
  for (size_t index = 0; index < history.Size(); ++index) ASSERT_EQ(history.ValueAt(4, Q::Load, index), gap);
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

  TrendHistory history;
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

TEST(TrendHistoryTest, LowerBoundFindsTheFirstBucketAtOrAfterATime) {
  // Buckets of the seconds 1, 2, 4 and 6 after kStart; the second 4 took a cycle at 4000
  // and one at 3500 (a clock set back, recorded as 4000 again).
  TrendHistory history;
  for (const int64_t time : {1000, 2000, 4000, 3500, 6000}) history.Append(kStart + time, CycleOf({{1, 1}}));
  ASSERT_EQ(history.Size(), 4u);
  EXPECT_EQ(history.TimeAt(2), kStart + 4000);  // never earlier than the cycle before
  const std::pair<int64_t, size_t> cases[] = {
      {0, 0}, {1000, 0}, {1001, 1}, {2000, 1}, {2001, 2}, {4000, 2}, {4001, 3}, {6000, 3}, {6001, 4},
  };
  for (const auto& [time, index] : cases) EXPECT_EQ(history.LowerBound(kStart + time), index) << time;
  EXPECT_EQ(TrendHistory().LowerBound(0), 0u);
}

}  // namespace
}  // namespace kestrava
