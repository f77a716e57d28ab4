// The texts of logged events and their details.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDescriber.h"
#include "app/CodeTexts.h"
#include "eventlog/EventDescription.h"

namespace kestrava {
namespace {

// Leaving out the describers stands for having no parameter windows, so names and values must come
// from the built-in texts.
std::string Describe(const std::vector<uint8_t>& data, const ParameterDescribers& describers = {}) {
  return DescribeEvent(data.data(), data.size(), describers);
}

TEST(EventDescriptionTest, DetailsOfEachKindOfEvent) {
  // Titles are taken from EventCodeText, so these cases pin only the details appended in brackets,
  // not the catalogue's wording.
  const std::string ready = EventCodeText(150);
  const std::string overvoltage = EventCodeText(144);
  const std::string memory = EventCodeText(182);
  // The first byte is the event code, the rest its data. For 150 the next byte counts inverters
  // and the one after is worded only when it is 1; a 2 appears as a plain code. Event 144 needs
  // both voltages: with 53 alone, the byte falls back to a code. Bytes left over are listed in
  // decimal, and an empty entry gives "-".
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{}, "-"},
      {{0x98}, EventCodeText(0x98)},
      {{150, 4, 1}, ready + " (инверторов: 4, установка синхронизации)"},
      {{150, 4, 2}, ready + " (инверторов: 4, код: 2)"},
      {{150, 4}, ready + " (инверторов: 4)"},
      {{150, 4, 1, 9, 10}, ready + " (инверторов: 4, установка синхронизации, код: 9, 10)"},
      {{144, 53, 251}, overvoltage + " (входное напряжение 53 В, выходное напряжение 251 В)"},
      {{144, 53}, overvoltage + " (код: 53)"},
      {{182, 3}, memory + " (прежний статус: 3)"},
      {{0xC5, 7}, "Unknown (код: 7)"},
      {{0x98, 1, 2, 255}, EventCodeText(0x98) + " (код: 1, 2, 255)"},
  };
  for (const auto& [data, text] : cases) EXPECT_EQ(Describe(data), text);
}

TEST(EventDescriptionTest, ParameterEventsWithoutParameterWindows) {
  const std::string updated = EventCodeText(168);
  const std::string bypass = EventCodeText(171);
  // After the event code come the parameter index and the old value, high byte first: 0x12, 0x34
  // is 4660. A lone value byte is shown as a code, and bytes after the pair likewise. An index
  // without a name is printed as a number, as 28 is for event 168 and 21 for event 171.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{168, 8}, updated + " (OutputVoltage)"},
      {{168, 8, 0x00, 0xE6}, updated + " (OutputVoltage, старое значение: 230)"},
      {{168, 8, 7}, updated + " (OutputVoltage, код: 7)"},
      {{168, 27, 0x12, 0x34}, updated + " (ControlPassword3, старое значение: 4660)"},
      {{168, 28, 0xFF, 0xFF}, updated + " (28, старое значение: 65535)"},
      {{171, 0, 0, 1}, bypass + " (DefaultSupply, старое значение: 1)"},
      {{171, 20}, bypass + " (ReturnToDefaultDelay)"},
      {{171, 21}, bypass + " (21)"},
      {{12, 3}, EventCodeText(12) + " (InputLowStartDelay)"},
      {{183, 40, 1, 0, 5}, EventCodeText(183) + " (40, старое значение: 256, код: 5)"},
  };
  for (const auto& [data, text] : cases) EXPECT_EQ(Describe(data), text);
}

TEST(EventDescriptionTest, ParameterWindowsNameTheParameterAndItsValue) {
  // Each fake maps a parameter index to its name and unit; the unit brings its own leading space.
  const test::FakeDescriber inverter({{8, {"Выходное напряжение", " В"}}});
  const test::FakeDescriber system({{30, {"Номер системы", ""}}});
  const test::FakeDescriber bypass({{6, {"Задержка сети", " мс"}}});
  // Holds pointers to the three fakes, which must outlive it.
  const ParameterDescribers all{&inverter, &bypass, &system};
  const std::string updated = EventCodeText(168);
  EXPECT_EQ(Describe({168, 8, 0x00, 0xE6}, all), updated + " (Выходное напряжение, старое значение: 230 В)");
  EXPECT_EQ(Describe({168, 8}, all), updated + " (Выходное напряжение)");
  // Not the inverter's: the system window is asked next.
  EXPECT_EQ(Describe({169, 30, 0, 2}, all), EventCodeText(169) + " (Номер системы, старое значение: 2)");
  // Neither knows it: the catalogue's name string and the decimal value stay.
  EXPECT_EQ(Describe({170, 9, 0, 50}, all), EventCodeText(170) + " (OutputFreq, старое значение: 50)");
  // Bypass events ask only the bypass window.
  EXPECT_EQ(Describe({171, 6, 0x07, 0xD0}, all), EventCodeText(171) + " (Задержка сети, старое значение: 2000 мс)");
  // The inverter fake knows index 8, yet the catalogue's bypass name appears, so it was not
  // consulted.
  EXPECT_EQ(Describe({171, 8, 0, 1}, all), EventCodeText(171) + " (MaxMainsFreq, старое значение: 1)");
}

}  // namespace
}  // namespace kestrava
