// The NUT variables of hand-worked poll cycles: the status words, the means and totals
// with their units, the alarms, the modules in daisy-chain form and what is left out.

#include "nut/NutVariables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "nut/NutDriverState.h"

namespace kestrava {
namespace {

constexpr uint8_t kAnswering = 0;
constexpr uint8_t kNotAnswering = 1;
constexpr uint8_t kAbsent = 2;

// A system with modules 1 .. `modules` answering and the others absent.
SystemStatus System(uint8_t flags, int modules = 0) {
  SystemStatus s;
  s.flags = flags;
  s.link.fill(kAbsent);
  for (int n = 1; n <= modules; ++n) s.link[n - 1] = kAnswering;
  s.hasSystemNumber = true;
  s.systemNumber = 7;
  return s;
}

InverterStatus Module(bool connected, int load, int volts, int watts, int va, int currentTenths) {
  InverterStatus s;
  s.flags = connected ? 0x01 : 0x00;
  s.load = static_cast<uint8_t>(load);
  s.outputVoltage = static_cast<uint16_t>(volts);
  s.activePower = static_cast<uint16_t>(watts);
  s.apparentPower = static_cast<uint16_t>(va);
  s.outputCurrent = static_cast<uint16_t>(currentTenths);
  s.outputFrequency = 500;
  s.inputVoltage = 2301;
  s.temperature1 = 310;
  s.temperature2 = 305;
  return s;
}

void SetFault(std::array<uint8_t, 8>& faults, int n) { faults[n / 8] |= static_cast<uint8_t>(1 << (n % 8)); }

// Every module of `report.system` that is answering replied with `status`.
void AllReply(CycleReport& report, const InverterStatus& status) {
  for (int n = 1; n <= 20; ++n) {
    if (report.system->link[n - 1] != kAnswering) continue;
    report.answered[n] = true;
    report.inverters[n] = status;
  }
}

BypassStatus Bypass(uint8_t switchState) {
  BypassStatus b;
  b.switchState = switchState;
  b.mainsVoltage = 229;
  b.mainsFrequency = 499;
  return b;
}

const NutDriverFacts kFacts{"2.6", {{"port", "/dev/ttyS0"}, {"baud", "4800"}}};

NutValues Map(const CycleReport& report, const IdentificationOf& identification = {}) {
  return NutVariablesOf(report, identification, kFacts);
}

std::string Get(const NutValues& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? "<missing>" : found->second;
}

struct StatusCase {
  friend void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.what; }
  const char* what;
  uint8_t flags;
  int bypassSwitch;  // -1: no bypass reply
  int moduleFault;   // -1: none
  int bypassFault;   // -1: none
  uint8_t bypassLit;
  const char* status;
};

class UpsStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UpsStatusTest, FollowsTheSystemFlagsTheBypassAndTheFaults) {
  const StatusCase& c = GetParam();
  CycleReport report;
  report.system = System(c.flags, 2);
  InverterStatus module = Module(true, 40, 230, 4000, 4500, 170);
  if (c.moduleFault >= 0) SetFault(module.faults, c.moduleFault);
  AllReply(report, module);
  if (c.bypassSwitch >= 0) {
    report.bypass = Bypass(static_cast<uint8_t>(c.bypassSwitch));
    report.bypass->lit = c.bypassLit;
    if (c.bypassFault >= 0) SetFault(report.bypass->faults, c.bypassFault);
  }
  EXPECT_EQ(Get(Map(report), "ups.status"), c.status) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, UpsStatusTest,
    ::testing::Values(
        StatusCase{"switched off", 0x00, -1, -1, -1, 0, "OFF"},
        StatusCase{"fault flag alone is switched off too", 0x80, -1, -1, -1, 0, "OFF ALARM"},
        StatusCase{"inverters standing by, no output", 0x02, -1, -1, -1, 0, "OFF"},
        StatusCase{"output connected", 0x22, -1, -1, -1, 0, "OL"},
        StatusCase{"on the main source", 0x62, -1, -1, -1, 0, "OL"},
        StatusCase{"on the reserve source", 0x63, -1, -1, -1, 0, "OB"},
        StatusCase{"bypass feeds the load from the mains", 0x26, 1, -1, -1, 0, "OL BYPASS"},
        StatusCase{"bypass feeds the load while the inverters stand by", 0x06, 1, -1, -1, 0, "OL BYPASS"},
        StatusCase{"bypass passes the inverters' output", 0x66, 2, -1, -1, 0, "OL"},
        StatusCase{"bypass switched off", 0x62, 0, -1, -1, 0, "OL"},
        StatusCase{"a module overloaded", 0xE2, -1, 25, -1, 0, "OL OVER ALARM"},
        StatusCase{"the bypass switch overloaded", 0xE6, 2, -1, 41, 0, "OL OVER ALARM"},
        StatusCase{"the bypass shows overload", 0x66, 2, -1, -1, 0x40, "OL OVER"},
        StatusCase{"a module overheated on the reserve", 0xE3, -1, 15, -1, 0, "OB ALARM"},
        StatusCase{"the system reports faults no unit showed", 0xE2, -1, -1, -1, 0, "OL ALARM"}),
    [](const ::testing::TestParamInfo<StatusCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(NutVariablesTest, TotalsAndMeansInNutUnits) {
  CycleReport report;
  report.system = System(0x62, 3);
  report.answered[1] = report.answered[2] = report.answered[3] = true;
  report.inverters[1] = Module(true, 40, 230, 4004, 4500, 173);
  report.inverters[2] = Module(true, 43, 231, 3996, 4400, 168);
  report.inverters[3] = Module(false, 0, 0, 10, 20, 3);  // standing by: counts in the sums only
  report.inverters[0] = Module(true, 99, 250, 9999, 9999, 999);  // off the bus: counts nowhere
  report.bypass = Bypass(2);
  report.referenceFrequency = 501;
  report.averageInputVoltage = 2305;
  report.hottestTemperature = 315;

  const NutValues v = Map(report);
  EXPECT_EQ(Get(v, "ups.load"), "42");           // (40 + 43 + 1) div 2
  EXPECT_EQ(Get(v, "output.voltage"), "231");    // (230 + 231 + 1) div 2
  EXPECT_EQ(Get(v, "ups.realpower"), "8010");    // W
  EXPECT_EQ(Get(v, "ups.power"), "8920");        // VA
  EXPECT_EQ(Get(v, "output.current"), "34.4");   // 344 tenths of A
  EXPECT_EQ(Get(v, "output.frequency"), "50.1");
  EXPECT_EQ(Get(v, "input.voltage"), "230.5");
  EXPECT_EQ(Get(v, "ups.temperature"), "42");    // 315 K
  EXPECT_EQ(Get(v, "input.bypass.voltage"), "229");
  EXPECT_EQ(Get(v, "input.bypass.frequency"), "49.9");
  EXPECT_EQ(Get(v, "ups.id"), "7");
  EXPECT_EQ(Get(v, "device.count"), "3");
  EXPECT_EQ(Get(v, "device.type"), "ups");
  EXPECT_EQ(Get(v, "driver.name"), "kestrava-nut");
  EXPECT_EQ(Get(v, "driver.version.internal"), "2.6");
  EXPECT_EQ(Get(v, "driver.version"), "<missing>") << "the driver is not part of a NUT release";
  EXPECT_EQ(Get(v, "driver.parameter.port"), "/dev/ttyS0");
  EXPECT_EQ(Get(v, "driver.parameter.baud"), "4800");
  EXPECT_EQ(Get(v, "ups.alarm"), "<missing>");

  EXPECT_EQ(Get(v, "device.1.ups.status"), "OL");
  EXPECT_EQ(Get(v, "device.1.ups.load"), "40");
  EXPECT_EQ(Get(v, "device.1.ups.realpower"), "4004");
  EXPECT_EQ(Get(v, "device.1.ups.power"), "4500");
  EXPECT_EQ(Get(v, "device.1.output.voltage"), "230");
  EXPECT_EQ(Get(v, "device.1.output.current"), "17.3");
  EXPECT_EQ(Get(v, "device.1.output.frequency"), "50.0");
  EXPECT_EQ(Get(v, "device.1.input.voltage"), "230.1");
  EXPECT_EQ(Get(v, "device.1.ups.temperature"), "37");  // the hotter sensor, 310 K
  EXPECT_EQ(Get(v, "device.3.ups.status"), "OFF");
  EXPECT_EQ(Get(v, "device.0.ups.status"), "<missing>");
}

TEST(NutVariablesTest, ModulesOnTheReserveSourceRunOnBattery) {
  CycleReport report;
  report.system = System(0x63, 2);
  AllReply(report, Module(true, 40, 230, 4000, 4500, 170));
  report.inverters[2]->flags = 0;
  const NutValues v = Map(report);
  EXPECT_EQ(Get(v, "device.1.ups.status"), "OB");
  EXPECT_EQ(Get(v, "device.2.ups.status"), "OFF");
}

TEST(NutVariablesTest, WhatTheCycleDidNotReportIsLeftOut) {
  CycleReport report;  // the system silent, nothing decoded
  NutValues v = Map(report);
  for (const char* name : {"ups.status", "ups.id", "ups.load", "ups.realpower", "ups.power", "output.current",
                           "output.voltage", "output.frequency", "input.voltage", "input.bypass.voltage",
                           "input.bypass.frequency", "ups.temperature", "ups.alarm", "device.count"}) {
    EXPECT_EQ(Get(v, name), "<missing>") << name;
  }
  EXPECT_EQ(Get(v, "device.type"), "ups");

  // Modules that reply but none with its output connected: no mean to report.
  report.system = System(0x02, 2);
  report.system->hasSystemNumber = false;
  AllReply(report, Module(false, 0, 0, 0, 0, 0));
  v = Map(report);
  EXPECT_EQ(Get(v, "ups.load"), "<missing>");
  EXPECT_EQ(Get(v, "output.voltage"), "<missing>");
  EXPECT_EQ(Get(v, "ups.id"), "<missing>");
  EXPECT_EQ(Get(v, "ups.realpower"), "0");
  EXPECT_EQ(Get(v, "ups.temperature"), "<missing>");
}

TEST(NutVariablesTest, AModuleGoingSilentLosesItsValuesAndRaisesAnAlarm) {
  CycleReport before;
  before.system = System(0x62, 3);
  AllReply(before, Module(true, 40, 230, 4000, 4500, 170));
  const IdentificationOf ids = [](int id) { return "SN-" + std::to_string(id); };

  CycleReport after = before;
  after.system->link[1] = kNotAnswering;  // module 2
  after.answered[2] = false;
  after.inverters[2].reset();

  const NutValues v = Map(after, ids);
  EXPECT_EQ(Get(v, "device.2.ups.alarm"), "Not responding!");
  EXPECT_EQ(Get(v, "device.2.ups.status"), "ALARM");
  EXPECT_EQ(Get(v, "device.2.model"), "<missing>");
  EXPECT_EQ(Get(v, "device.1.model"), "SN-1");
  EXPECT_EQ(Get(v, "ups.alarm"), "Not responding: module 2");
  EXPECT_EQ(Get(v, "ups.status"), "OL ALARM");
  EXPECT_EQ(Get(v, "device.count"), "3");

  NutDriverState state;
  state.Publish(Map(before, ids));
  const std::string change = state.Publish(v);
  for (const char* gone : {"device.2.ups.load", "device.2.ups.realpower", "device.2.output.voltage",
                           "device.2.ups.temperature", "device.2.model", "ups.load"}) {
    const bool deleted = change.find(std::string("DELINFO ") + gone + "\n") != std::string::npos;
    EXPECT_EQ(deleted, std::string(gone) != "ups.load") << gone << " in\n" << change;
  }
  EXPECT_NE(change.find("SETINFO device.2.ups.alarm \"Not responding!\"\n"), std::string::npos) << change;
}

TEST(NutVariablesTest, AlarmsOnceEachInRisingOrderWithTheBypassCauses) {
  CycleReport report;
  report.system = System(0xE2, 2);
  InverterStatus one = Module(true, 40, 230, 4000, 4500, 170);
  SetFault(one.faults, 15);
  SetFault(one.faults, 2);
  InverterStatus two = Module(true, 40, 230, 4000, 4500, 170);
  SetFault(two.faults, 15);
  SetFault(two.faults, 63);
  report.answered[1] = report.answered[2] = true;
  report.inverters[1] = one;
  report.inverters[2] = two;
  report.bypass = Bypass(2);
  report.bypass->alarmCauses = 0x91;  // bits 7, 4 (no meaning) and 0
  report.threePhase = ThreePhaseStatus();
  SetFault(report.threePhase->faults, 18);

  const NutValues v = Map(report);
  EXPECT_EQ(Get(v, "ups.alarm"),
            "Inverter failure! Overheated! No communication with modules! Unknown fault 63! "
            "Inverter voltage out of range! Mains not synchronised!");
  EXPECT_EQ(Get(v, "device.1.ups.alarm"), "Inverter failure! Overheated!");
  EXPECT_EQ(Get(v, "device.1.ups.status"), "OL ALARM");
  EXPECT_EQ(Get(v, "device.2.ups.alarm"), "Overheated! Unknown fault 63!");
}

TEST(NutVariablesTest, DeviceCountIsTheHighestModuleInTheSystem) {
  CycleReport report;
  report.system = System(0x62, 0);
  report.system->link[0] = kAnswering;      // module 1
  report.system->link[4] = kNotAnswering;   // module 5, silent
  report.system->link[20] = kAnswering;     // unit 21 is the bypass, not a module
  report.answered[1] = true;
  const NutValues v = Map(report);
  EXPECT_EQ(Get(v, "device.count"), "5");
  EXPECT_EQ(Get(v, "device.3.ups.status"), "<missing>");
  EXPECT_EQ(Get(v, "device.5.ups.alarm"), "Not responding!");
}

TEST(NutVariablesTest, EveryNameAndValueIsAscii) {
  CycleReport report;
  report.system = System(0xE3, 2);
  InverterStatus module = Module(true, 40, 230, 4000, 4500, 170);
  for (int n = 0; n < 64; ++n) SetFault(module.faults, n);
  AllReply(report, module);
  report.bypass = Bypass(1);
  report.bypass->alarmCauses = 0xFF;
  const NutValues v = NutVariablesOf(report, [](int) { return std::string("Инвертор №1 \"A\"\tß"); },
                                     NutDriverFacts{"2.6", {{"port", "/dev/ttyЖ"}}});
  for (const auto& [name, value] : v) {
    for (const unsigned char c : name + value) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name << ": " << value;
  }
  EXPECT_EQ(Get(v, "device.1.model"), "Invertor ?1 \"A\" ?");
  EXPECT_EQ(Get(v, "driver.parameter.port"), "/dev/ttyZh");
}

}  // namespace
}  // namespace kestrava
