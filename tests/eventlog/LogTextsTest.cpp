// Moments, intervals and the time, interval, letter and module set texts of the log.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "eventlog/LogTexts.h"
#include "eventlog/LogTime.h"

namespace kestrava {
namespace {

// Takes the calendar numbers as one writes them and turns them into tm's own, with years from 1900
// and months from 0. The moment is local time, as are the texts expected from FormatLogTime.
LogTime Local(int year, int month, int day, int hour, int minute, int second, uint32_t micros) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return LogTime{static_cast<int64_t>(mktime(&t)), micros};
}

TEST(LogTimeTest, AddAndSubtractCarryAndBorrowWholeSeconds) {
  // `sum` is t + d and `difference` is t - d, with d in microseconds.
  struct Case {
    LogTime t;
    uint64_t d;
    LogTime sum;
    LogTime difference;
  };
  // In the third case 0.5 s plus 0.6 s carries into 101 s and 100000, and minus 0.6 s borrows down
  // to 99 s and 900000. In the last, (2^40 - 1) * 2^17 microseconds is 144115188075 s and 724800,
  // still within 64 bits.
  const std::vector<Case> cases = {
      {{100, 0}, 0, {100, 0}, {100, 0}},
      {{100, 999999}, 1, {101, 0}, {100, 999998}},
      {{100, 500000}, 600000, {101, 100000}, {99, 900000}},
      {{100, 0}, 1048576, {101, 48576}, {98, 951424}},
      {{100, 250000}, 3000000, {103, 250000}, {97, 250000}},
      // A 40-bit age in ticks still fits.
      {{200000000000, 0}, 1099511627775ull * 131072ull, {200000000000 + 144115188075, 724800},
       {200000000000 - 144115188076, 275200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddInterval(c.t, c.d), c.sum) << c.t.seconds << " " << c.d;
    EXPECT_EQ(SubtractInterval(c.t, c.d), c.difference) << c.t.seconds << " " << c.d;
    // Distance has no sign: it gives the same result whichever moment comes first.
    EXPECT_EQ(Distance(c.t, c.sum), c.d);
    EXPECT_EQ(Distance(c.sum, c.t), c.d);
  }
  EXPECT_EQ(NextMoment(LogTime{5, 999999}), (LogTime{6, 0}));
  EXPECT_TRUE(NotLater(LogTime{5, 1}, LogTime{5, 1}));
  EXPECT_TRUE(NotLater(LogTime{4, 999999}, LogTime{5, 0}));
  EXPECT_FALSE(NotLater(LogTime{5, 2}, LogTime{5, 1}));
}

TEST(LogTextsTest, IntervalsRoundToTheNearestTenth) {
  // Halves round up, and the rounding carries through the larger units: 59.96 s becomes one
  // minute, and 86399.96 s, just short of a day, becomes "1 d" with zero time. The day part
  // appears from one day on.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "+  0:00:00.0"},
      {49999, "+  0:00:00.0"},
      {50000, "+  0:00:00.1"},
      {1048576, "+  0:00:01.0"},
      {59960000, "+  0:01:00.0"},
      {3723450000ull, "+  1:02:03.5"},
      {90061000000ull, "+ 1 d  1:01:01.0"},
      {86399960000ull, "+ 1 d  0:00:00.0"},
      {12ull * 86400000000ull + 23ull * 3600000000ull, "+ 12 d 23:00:00.0"},
  };
  for (const auto& [micros, text] : cases) EXPECT_EQ(FormatLogInterval(micros), text) << micros;
}

TEST(LogTextsTest, TimesCutTheTenths) {
  // 980000 microseconds give .9 and 99999 give .0, where rounding would give 1.0 and .1. An hour
  // below ten is padded with a space, which keeps the column width.
  EXPECT_EQ(FormatLogTime(Local(2014, 3, 5, 7, 8, 9, 980000)), "2014-03-05   7:08:09.9");
  EXPECT_EQ(FormatLogTime(Local(2026, 12, 18, 23, 59, 59, 99999)), "2026-12-18  23:59:59.0");
}

TEST(LogTextsTest, LettersRunFromZBackwardsAndWrap) {
  EXPECT_EQ(LetterLabel(0, ""), "Z ");
  EXPECT_EQ(LetterLabel(1, "+  0:00:05.0"), "Y +  0:00:05.0");
  // The letters repeat after 26 labels: 25 is A and 26 is Z again.
  EXPECT_EQ(LetterLabel(25, "x"), "A x");
  EXPECT_EQ(LetterLabel(26, ""), "Z ");
}

TEST(LogTextsTest, ModuleSetsNameTheUnitsAndJoinRuns) {
  // Bit u stands for unit u.
  auto bits = [](std::initializer_list<int> units) {
    uint32_t mask = 0;
    for (int u : units) mask |= 1u << u;
    return mask;
  };
  // Units 21, 22 and 0 have names and come first, in that order; the numbered ones follow in
  // rising order. Two neighbours already make a run ("7-8"), but 20 does not join with 21 and 22,
  // which are named.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0, "-"},
      {bits({1, 2, 3, 5}), "1-3, 5"},
      {bits({7, 8}), "7-8"},
      {bits({21, 4}), "Обводная цепь, 4"},
      {bits({22, 0}), "Трехфазная система, Вне шины управления"},
      {bits({0, 21, 22, 20}), "Обводная цепь, Трехфазная система, Вне шины управления, 20"},
      {bits({1, 3, 5, 6, 7, 19, 20}), "1, 3, 5-7, 19-20"},
  };
  for (const auto& [mask, text] : cases) EXPECT_EQ(ModuleSetText(mask), text) << mask;
}

}  // namespace
}  // namespace kestrava
