// The value formatters of the status lists: rounding, tenths, signs and unit texts.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>

#include "monitor/UnitFormat.h"

namespace kestrava {
namespace {

// Runs a table of formatter calls, each paired with the exact text it must give, through one
// parameterised test, and then pins a few unit texts to their catalogue numbers. Each call is
// stored as a function and made in the test body, so a wrong result is reported under the name of
// its own case. A new formatter case needs just one more row in the table.
struct FormatCase {
  const char* name;
  std::function<std::string()> format;
  std::string expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class UnitFormatTest : public testing::TestWithParam<FormatCase> {};

// Strings compare byte by byte, so a Latin A and the Cyrillic letter that looks the same are
// different results.
TEST_P(UnitFormatTest, GivesTheListText) { EXPECT_EQ(GetParam().format(), GetParam().expected); }

// Watts round to tens, halves up: 1234 gives 1230 and 1235 gives 1240. Currents come in tenths and
// lose the decimal from 1000 on, so 999 is 99.9 while 1005 rounds to 101. Temperatures come in
// kelvins: 298 - 273 = 25 °C, and (9 x 298 - 2296) / 5 = 77.2, cut to 77 °F. The last argument
// turns the case name into the test name, so names must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Formatters, UnitFormatTest,
    testing::Values(
        FormatCase{"WattsRoundDown", [] { return FormatWatts(1234); }, "1230Вт"},
        FormatCase{"WattsRoundHalfUp", [] { return FormatWatts(1235); }, "1240Вт"},
        FormatCase{"WattsSmall", [] { return FormatWatts(4); }, "0Вт"},
        FormatCase{"WattsSumOfManyModules", [] { return FormatWatts(654321); }, "654320Вт"},
        FormatCase{"VoltAmperes", [] { return FormatVoltAmperes(1235); }, "1240В*А"},
        FormatCase{"Kilowatts", [] { return FormatKilowatts(123); }, "12.3кВт"},
        FormatCase{"KilowattsBelowOne", [] { return FormatKilowatts(7); }, "0.7кВт"},
        FormatCase{"KilovoltAmperes", [] { return FormatKilovoltAmperes(1000); }, "100.0кВ*А"},
        FormatCase{"CurrentTenths", [] { return FormatCurrent(999); }, "99.9 A"},
        FormatCase{"CurrentWholeFrom1000", [] { return FormatCurrent(1000); }, "100 A"},
        FormatCase{"CurrentWholeRoundsDown", [] { return FormatCurrent(1004); }, "100 A"},
        FormatCase{"CurrentWholeRoundsUp", [] { return FormatCurrent(1005); }, "101 A"},
        FormatCase{"CurrentZero", [] { return FormatCurrent(0); }, "0.0 A"},
        FormatCase{"Frequency", [] { return FormatFrequency(500); }, "50.0Гц"},
        FormatCase{"VoltageTenths", [] { return FormatVoltageTenths(2305); }, "230.5В"},
        FormatCase{"TemperatureRoom", [] { return FormatTemperature(298); }, "25 °C/77 °F"},
        FormatCase{"TemperatureFreezing", [] { return FormatTemperature(273); }, "0 °C/32 °F"},
        // (9 x 253 - 2296) / 5 = -3.8, truncated toward zero.
        FormatCase{"TemperatureBelowZeroTruncates", [] { return FormatTemperature(253); }, "-20 °C/-3 °F"},
        FormatCase{"TemperatureZeroKelvin", [] { return FormatTemperature(0); }, "-273 °C/-459 °F"},
        FormatCase{"PercentWithSpace", [] { return FormatWithUnit(40, IDS_UNIT_PERCENT); }, "40 %"},
        FormatCase{"AmperesWithSpace", [] { return FormatWithUnit(6, IDS_UNIT_AMPERES); }, "6 A"},
        FormatCase{"Volts", [] { return FormatWithUnit(230, IDS_UNIT_VOLTS); }, "230В"},
        FormatCase{"Count", [] { return FormatCount(3); }, "3"}),
    [](const testing::TestParamInfo<FormatCase>& c) { return std::string(c.param.name); });

// The ids are cast from plain numbers, so renumbering an entry fails here even if its symbolic
// name still compiles.
TEST(UnitTexts, KeepTheirNumbersAndExactTexts) {
  // The parameter catalogues share these entries by number.
  EXPECT_EQ(Text(static_cast<StringId>(4045)), "В");
  // The leading space is part of the entry, as in the other texts here that start with one;
  // trimming it would join number and unit.
  EXPECT_EQ(Text(static_cast<StringId>(4046)), " A");
  EXPECT_EQ(Text(static_cast<StringId>(4048)), "В*А");
  EXPECT_EQ(Text(static_cast<StringId>(4053)), " мин");
  EXPECT_EQ(Text(static_cast<StringId>(4054)), " °C");
  EXPECT_EQ(Text(static_cast<StringId>(4057)), " %/s");
  EXPECT_EQ(Text(static_cast<StringId>(4058)), " °F");
}

}  // namespace
}  // namespace kestrava
