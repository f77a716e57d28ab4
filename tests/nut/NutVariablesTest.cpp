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

// Codes held in SystemStatus::link, one entry per unit. Answering is 0, so a zeroed link array
// would read as every unit being on the bus; that is why System() marks them absent before it
// opens the first ones.
constexpr uint8_t kAnswering = 0;
constexpr uint8_t kNotAnswering = 1;
constexpr uint8_t kAbsent = 2;

// A system with modules 1 .. `modules` answering and the others absent.
SystemStatus System(uint8_t flags, int modules = 0) {
  SystemStatus s;
  s.flags = flags;
  s.link.fill(kAbsent);
  // Modules are numbered from 1 and link from 0, so module n sits in link[n - 1]. The answered and
  // inverters arrays of a CycleReport use the module number itself as index. Mixing the two shifts
  // a test by one module.
  for (int n = 1; n <= modules; ++n) s.link[n - 1] = kAnswering;
  s.hasSystemNumber = true;
  s.systemNumber = 7;
  return s;
}

// A module reply in raw units: volts, W and VA whole, current, frequency and input voltage in
// tenths (500 is 50.0 Hz, 2301 is 230.1 V), temperatures in kelvin. Bit 0 of the flags says the
// output is connected. The casts narrow without a check, so a load above 255 would wrap.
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

// Fault n lives in byte n / 8 at bit n % 8: fault 26 sets bit 2 of byte 3. The eight bytes hold
// faults 0 to 63; a higher n writes past the array. Because of the OR, repeated calls add up
// faults on the same unit.
void SetFault(std::array<uint8_t, 8>& faults, int n) { faults[n / 8] |= static_cast<uint8_t>(1 << (n % 8)); }

// Every module of `report.system` that is answering replied with `status`.
void AllReply(CycleReport& report, const InverterStatus& status) {
  // Needs report.system set first, as the link states decide which modules get a reply. The loop
  // ends at 20, leaving out unit 21, the bypass. Changes to a single module have to come after
  // this call, since it overwrites the whole reply.
  for (int n = 1; n <= 20; ++n) {
    if (report.system->link[n - 1] != kAnswering) continue;
    report.answered[n] = true;
    report.inverters[n] = status;
  }
}

// Switch states as the tests use them: 0 is off, 1 feeds the load from the mains, 2 passes the
// inverters' output. The mains voltage is in whole volts, but the frequency is in tenths, so 499
// is served as "49.9".
BypassStatus Bypass(uint8_t switchState) {
  BypassStatus b;
  b.switchState = switchState;
  b.mainsVoltage = 229;
  b.mainsFrequency = 499;
  return b;
}

const NutDriverFacts kFacts{"2.6", {{"port", "/dev/ttyS0"}, {"baud", "4800"}}};

// Maps without a NutDeviceInfo, so thresholds, maker and firmware count as not read. Tests that
// need those call NutVariablesOf directly.
NutValues Map(const CycleReport& report, const IdentificationOf& identification = {}) {
  return NutVariablesOf(report, identification, kFacts);
}

// A name that was left out gives "<missing>" and not an empty string, so a variable wrongly
// published with an empty value still fails the comparison.
std::string Get(const NutValues& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? "<missing>" : found->second;
}

struct StatusCase {
  // googletest finds this friend by argument-dependent lookup and prints the description for a
  // failing row; without it the struct would be shown as raw bytes.
  friend void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.what; }
  const char* what;
  uint8_t flags;
  int bypassSwitch;  // -1: no bypass reply
  int moduleFault;   // -1: none
  int bypassFault;   // -1: none
  // Like bypassFault, this takes effect only in rows whose bypassSwitch is not -1, because without
  // a bypass reply there is nothing to put it in.
  uint8_t bypassLit;
  const char* status;
};

class UpsStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UpsStatusTest, FollowsTheSystemFlagsTheBypassAndTheFaults) {
  const StatusCase& c = GetParam();
  CycleReport report;
  report.system = System(c.flags, 2);
  InverterStatus module = Module(true, 40, 230, 4000, 4500, 170);
  // The fault goes into the template before AllReply copies it, so both modules carry it. A status
  // word such as OVER must still appear once.
  if (c.moduleFault >= 0) SetFault(module.faults, c.moduleFault);
  AllReply(report, module);
  if (c.bypassSwitch >= 0) {
    report.bypass = Bypass(static_cast<uint8_t>(c.bypassSwitch));
    report.bypass->lit = c.bypassLit;
    if (c.bypassFault >= 0) SetFault(report.bypass->faults, c.bypassFault);
  }
  EXPECT_EQ(Get(Map(report), "ups.status"), c.status) << c.what;
}

// The rows vary the system flags bit by bit. Bit 0x01 turns OL into OB, and 0x80 adds ALARM even
// when no unit shows a fault: 0xE2 is 0x62 with 0x80 set. BYPASS follows the switch state and not
// flag 0x04, as 0x66 with switch 2 stays plain "OL". Faults 25 and 41 add OVER while fault 15 does
// not, and the bypass's lit bit 0x40 gives OVER without ALARM.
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
      // googletest accepts only letters, digits and underscores in a test name and requires the
      // names of a suite to be unique. Two descriptions that differ in nothing but punctuation
      // would therefore clash. The cast matters because isalnum is undefined for negative char
      // values.
      std::string name;
      for (const char* c = param.param.what; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(NutVariablesTest, TotalsAndMeansInNutUnits) {
  CycleReport report;
  report.system = System(0x62, 3);
  report.answered[1] = report.answered[2] = report.answered[3] = true;
  // Loads and voltages are averaged over connected modules with halves rounded up, while powers
  // and currents are summed over all three: 4004 + 3996 + 10 = 8010 W, and 173 + 168 + 3 = 344
  // tenths, served as "34.4".
  report.inverters[1] = Module(true, 40, 230, 4004, 4500, 173);
  report.inverters[2] = Module(true, 43, 231, 3996, 4400, 168);
  report.inverters[3] = Module(false, 0, 0, 10, 20, 3);  // standing by: counts in the sums only
  // Slot 0 is filled but not marked as answered. The extreme values make a loop that starts at 0
  // show at once: the real power would become 18009 instead of 8010.
  report.inverters[0] = Module(true, 99, 250, 9999, 9999, 999);  // off the bus: counts nowhere
  report.bypass = Bypass(2);
  // The system-wide frequency, bus voltage and temperature come from these cycle fields and not
  // from the modules. Their values differ from the modules' 500, 2301 and 310 on purpose, so that
  // taking the wrong source fails.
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
  EXPECT_EQ(Get(v, "battery.voltage"), "230.5");
  EXPECT_EQ(Get(v, "input.voltage"), "<missing>") << "the DC bus is no AC input";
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
  EXPECT_EQ(Get(v, "device.1.battery.voltage"), "230.1");
  EXPECT_EQ(Get(v, "device.1.input.voltage"), "<missing>");
  EXPECT_EQ(Get(v, "device.1.ups.temperature"), "37");  // the hotter sensor, 310 K
  EXPECT_EQ(Get(v, "device.3.ups.status"), "OFF");
  EXPECT_EQ(Get(v, "device.0.ups.status"), "<missing>");
}

TEST(NutVariablesTest, ModulesOnTheReserveSourceRunOnBattery) {
  CycleReport report;
  report.system = System(0x63, 2);
  AllReply(report, Module(true, 40, 230, 4000, 4500, 170));
  // Clears the output bit of module 2 alone. A module's status combines the system's
  // reserve-source flag with its own output bit, so module 2 reads OFF while module 1 reads OB.
  report.inverters[2]->flags = 0;
  const NutValues v = Map(report);
  EXPECT_EQ(Get(v, "device.1.ups.status"), "OB");
  EXPECT_EQ(Get(v, "device.2.ups.status"), "OFF");
}

TEST(NutVariablesTest, WhatTheCycleDidNotReportIsLeftOut) {
  // An empty report must not turn into zeros: a client would take a load of 0 for a measurement.
  // What does not depend on the poll, such as device.type, is still there.
  CycleReport report;  // the system silent, nothing decoded
  NutValues v = Map(report);
  for (const char* name : {"ups.status", "ups.id", "ups.load", "ups.realpower", "ups.power", "output.current",
                           "output.voltage", "output.frequency", "battery.voltage", "input.bypass.voltage",
                           "input.bypass.frequency", "ups.temperature", "ups.alarm", "device.count"}) {
    EXPECT_EQ(Get(v, name), "<missing>") << name;
  }
  EXPECT_EQ(Get(v, "device.type"), "ups");

  // Modules that reply but none with its output connected: no mean to report.
  report.system = System(0x02, 2);
  // systemNumber still holds 7 from System(); the flag alone has to keep ups.id out.
  report.system->hasSystemNumber = false;
  AllReply(report, Module(false, 0, 0, 0, 0, 0));
  v = Map(report);
  EXPECT_EQ(Get(v, "ups.load"), "<missing>");
  EXPECT_EQ(Get(v, "output.voltage"), "<missing>");
  EXPECT_EQ(Get(v, "ups.id"), "<missing>");
  // A sum over idle modules is a valid 0, whereas a mean over no connected module has no value and
  // is left out. The temperature is missing although the modules carry 310 K, because the cycle's
  // own hottest temperature is not set.
  EXPECT_EQ(Get(v, "ups.realpower"), "0");
  EXPECT_EQ(Get(v, "ups.temperature"), "<missing>");
}

TEST(NutVariablesTest, AModuleGoingSilentLosesItsValuesAndRaisesAnAlarm) {
  CycleReport before;
  before.system = System(0x62, 3);
  AllReply(before, Module(true, 40, 230, 4000, 4500, 170));
  const IdentificationOf ids = [](int id) { return "SN-" + std::to_string(id); };

  CycleReport after = before;
  // A silent module needs all three changes: the link state, the answered mark and the dropped
  // reply. Leaving one out would describe a cycle that contradicts itself.
  after.system->link[1] = kNotAnswering;  // module 2
  after.answered[2] = false;
  after.inverters[2].reset();

  const NutValues v = Map(after, ids);
  EXPECT_EQ(Get(v, "device.2.ups.alarm"), "Not responding!");
  EXPECT_EQ(Get(v, "device.2.ups.status"), "ALARM");
  EXPECT_EQ(Get(v, "device.2.model"), "<missing>");
  EXPECT_EQ(Get(v, "device.1.model"), "SN-1");
  EXPECT_EQ(Get(v, "ups.alarm"), "Not responding: module 2");
  // The flags 0x62 do not contain the fault bit 0x80, so this ALARM comes from the silent module
  // alone.
  EXPECT_EQ(Get(v, "ups.status"), "OL ALARM");
  EXPECT_EQ(Get(v, "device.count"), "3");

  NutDriverState state;
  // The first publication is the baseline. The second returns the difference as text, in which
  // vanished names appear as DELINFO lines.
  state.Publish(Map(before, ids));
  const std::string change = state.Publish(v);
  // The last name is the counter-check: ups.load still has a mean from modules 1 and 3, so it must
  // not be deleted.
  for (const char* gone : {"device.2.ups.load", "device.2.ups.realpower", "device.2.output.voltage",
                           "device.2.ups.temperature", "device.2.model", "ups.load"}) {
    // The command in front and the newline behind make the match exact. Without "DELINFO " the
    // search for ups.load would also hit the line for device.2.ups.load.
    const bool deleted = change.find(std::string("DELINFO ") + gone + "\n") != std::string::npos;
    EXPECT_EQ(deleted, std::string(gone) != "ups.load") << gone << " in\n" << change;
  }
  EXPECT_NE(change.find("SETINFO device.2.ups.alarm \"Not responding!\"\n"), std::string::npos) << change;
}

// The faults of both modules and the three-phase status merge into one set, 2, 15, 18 and 63, so
// fault 15 is named once although two modules report it. The bypass causes follow after the
// faults. A fault without a text is shown by its number, while cause bit 4 adds nothing. The
// per-module lists hold only the module's own faults.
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

// The count is the highest module number and not the number of modules: with 1 and 5 in the system
// it is 5, so a client counting up to it reaches module 5. The gap at module 3 publishes no names,
// and counting the bypass by mistake would give 21.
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
  // All 64 fault bits together with all cause bits bring out every alarm text the mapping can form
  // from them, the numbered unknown ones included.
  for (int n = 0; n < 64; ++n) SetFault(module.faults, n);
  AllReply(report, module);
  report.bypass = Bypass(1);
  report.bypass->alarmCauses = 0xFF;
  const NutValues v = NutVariablesOf(report, [](int) { return std::string("Инвертор №1 \"A\"\tß"); },
                                     NutDriverFacts{"2.6", {{"port", "/dev/ttyЖ"}}});
  for (const auto& [name, value] : v) {
    for (const unsigned char c : name + value) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name << ": " << value;
  }
  // Cyrillic is transliterated, the tab becomes a space, and a character without a counterpart
  // becomes one question mark however many bytes it has in UTF-8. The quotes stay unescaped at
  // this stage.
  EXPECT_EQ(Get(v, "device.1.model"), "Invertor ?1 \"A\" ?");
  EXPECT_EQ(Get(v, "driver.parameter.port"), "/dev/ttyZh");
}


// Outage rows: OB when the mains is gone (the reserve-source flag, or the bypass's mains
// failure naming the mains voltage), whether or not the inverters carry the load (OFF
// beside it when they do not); LB on top when a module reports fault 26 or the bus is
// within 10 % of the low level.
struct OutageCase {
  friend void PrintTo(const OutageCase& c, std::ostream* out) { *out << c.what; }
  const char* what;
  uint8_t flags;
  int bypassSwitch;     // -1: no bypass reply
  // Ignored in rows with bypassSwitch -1, as there is then no bypass reply to carry it.
  uint8_t bypassCauses;
  int inputTenths;      // every module's input voltage (the bus)
  int lowStopTenths;    // read InputLowStopLevel, -1 not read
  bool fault26;         // module 1 reports fault 26
  bool module1Connected;
  const char* status;
  const char* module1Status;
};

class OutageStatusTest : public ::testing::TestWithParam<OutageCase> {};

TEST_P(OutageStatusTest, OnBatteryAndLowBatteryFromTheMainsAndTheBus) {
  const OutageCase& c = GetParam();
  CycleReport report;
  report.system = System(c.flags, 2);
  InverterStatus module = Module(true, 40, 230, 4000, 4500, 170);
  module.inputVoltage = static_cast<uint16_t>(c.inputTenths);
  AllReply(report, module);
  // Changes module 1 after AllReply, so module 2 stays connected and free of faults. In the rows
  // with stopped outputs the system must therefore get its OFF from the system flags, not from the
  // modules.
  report.inverters[1]->flags = c.module1Connected ? 0x01 : 0x00;
  if (c.fault26) SetFault(report.inverters[1]->faults, 26);
  if (c.bypassSwitch >= 0) {
    report.bypass = Bypass(static_cast<uint8_t>(c.bypassSwitch));
    report.bypass->alarmCauses = c.bypassCauses;
  }
  // Set to the same voltage as each module's own reading, so the row describes one bus.
  report.averageInputVoltage = c.inputTenths;
  NutDeviceInfo device;
  device.inputLowStopLevel = c.lowStopTenths;
  const NutValues v = NutVariablesOf(report, {}, kFacts, device);
  EXPECT_EQ(Get(v, "ups.status"), c.status);
  EXPECT_EQ(Get(v, "device.1.ups.status"), c.module1Status);
}

// The margin is the low level plus a tenth: 400 + 40 = 440, so 44.0 V gives LB and 44.1 V does
// not. LB needs OB, which is why 43.0 V with the mains present stays OL. Cause 0x08 means both OB
// and ALARM, cause 0x04 only ALARM. A module shows LB for its own fault 26 while it carries the
// load, not for the low bus: at 44.0 V module 1 still reads "OB".
INSTANTIATE_TEST_SUITE_P(
    HandWorked, OutageStatusTest,
    ::testing::Values(
        OutageCase{"mains present, bus charged", 0x66, 2, 0x00, 540, 400, false, true, "OL", "OL"},
        OutageCase{"reserve-source flag", 0x63, 2, 0x00, 500, 400, false, true, "OB", "OB"},
        // The cause is an alarm of its own, too.
        OutageCase{"the bypass's mains voltage failure alone", 0x62, 2, 0x08, 500, 400, false, true, "OB ALARM",
                   "OB"},
        OutageCase{"a distorted mains is still mains", 0x66, 2, 0x04, 540, 400, false, true, "OL ALARM", "OL"},
        OutageCase{"bus 44.1 V above the 10 % margin of 40.0 V", 0x63, 2, 0x00, 441, 400, false, true, "OB", "OB"},
        OutageCase{"bus 44.0 V at the margin", 0x63, 2, 0x00, 440, 400, false, true, "OB LB", "OB"},
        OutageCase{"fault 26 of a module carrying the load", 0x63, 2, 0x00, 460, 400, true, true, "OB LB ALARM",
                   "OB LB ALARM"},
        OutageCase{"fault 26 of a module standing by", 0x63, 2, 0x00, 460, 400, true, false, "OB LB ALARM",
                   "OFF ALARM"},
        OutageCase{"thresholds not read: fault 26 still counts", 0x63, -1, 0x00, 430, -1, true, true, "OB LB ALARM",
                   "OB LB ALARM"},
        OutageCase{"thresholds not read, no fault: no margin", 0x63, -1, 0x00, 410, -1, false, true, "OB", "OB"},
        OutageCase{"a low bus with the mains present is no LB", 0x66, 2, 0x00, 430, 400, true, true, "OL ALARM",
                   "OL ALARM"},
        OutageCase{"the outputs stopped: the load is off", 0x03, 0, 0x09, 399, 400, true, false, "OB LB OFF ALARM",
                   "OFF ALARM"},
        OutageCase{"the outputs stopped, the bus at the margin", 0x03, 0, 0x09, 440, 400, false, false,
                   "OB LB OFF ALARM", "OFF"},
        OutageCase{"the outputs stopped, no bypass, bus charged", 0x01, -1, 0x00, 540, 400, false, false, "OB OFF",
                   "OFF"},
        OutageCase{"switched off with the mains present", 0x04, 1, 0x00, 540, 400, false, false, "OL BYPASS",
                   "OFF"}),
    [](const ::testing::TestParamInfo<OutageCase>& param) {
      // Spaces and signs turn into underscores, so "10 % margin" becomes "10___margin". Rows must
      // differ in letters or digits to keep their test names unique.
      std::string name;
      for (const char* c = param.param.what; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(NutVariablesTest, TheBusAndItsThresholdsAsBatteryVoltages) {
  CycleReport report;
  report.system = System(0x63, 1);
  AllReply(report, Module(true, 40, 230, 4000, 4500, 170));
  // Deliberately far from the modules' 230.1 V, so that a mix-up between the system's bus voltage
  // and a module's own reading shows.
  report.averageInputVoltage = 472;
  NutDeviceInfo device;
  device.inputLowStopLevel = 400;
  device.inputHighStopLevel = 580;
  const NutValues v = NutVariablesOf(report, {}, kFacts, device);
  EXPECT_EQ(Get(v, "battery.voltage"), "47.2");
  EXPECT_EQ(Get(v, "battery.voltage.low"), "40.0");
  EXPECT_EQ(Get(v, "battery.voltage.high"), "58.0");
  EXPECT_EQ(Get(v, "device.1.battery.voltage"), "230.1");  // the module's own reading
  EXPECT_EQ(Get(Map(report), "battery.voltage.low"), "<missing>") << "not read";
}

TEST(NutVariablesTest, TheAlarmIndicatorWithoutAFaultSetsAlarmAndOverWithTheLoadAbove100) {
  CycleReport report;
  report.system = System(0x62, 2);
  AllReply(report, Module(true, 40, 230, 4000, 4500, 170));
  // The system flags lack the fault bit and no module has a fault, so the ALARM words can only
  // come from the indicator, lit or flashing. OVER comes on top for module 2 because its load is
  // 103. Both modules raise the same text, and the system list names it once.
  report.inverters[1]->lit = 0x80;      // column 18 lit
  report.inverters[2]->flashing = 0x80;  // column 18 flashing, overloaded
  report.inverters[2]->load = 103;
  const NutValues v = Map(report);
  EXPECT_EQ(Get(v, "device.1.ups.status"), "OL ALARM");
  EXPECT_EQ(Get(v, "device.1.ups.alarm"), "Overload or inverter failure!");
  EXPECT_EQ(Get(v, "device.2.ups.status"), "OL OVER ALARM");
  EXPECT_EQ(Get(v, "ups.status"), "OL OVER ALARM");
  EXPECT_EQ(Get(v, "ups.alarm"), "Overload or inverter failure!");
  // With a fault the fault's text says it.
  SetFault(report.inverters[1]->faults, 2);
  // The general text gives way as soon as a specific fault is known; it is not listed beside it.
  EXPECT_EQ(Get(Map(report), "device.1.ups.alarm"), "Inverter failure!");
}

TEST(NutVariablesTest, TwentyModulesAlarmsAreSummarisedWithin254Characters) {
  CycleReport report;
  report.system = System(0xE3, 20);
  InverterStatus module = Module(true, 40, 230, 4000, 4500, 170);
  for (int n : {1, 2, 8, 15, 21, 22, 26, 27, 33, 36, 37, 38, 39, 40, 42}) SetFault(module.faults, n);
  AllReply(report, module);
  // Has to run after AllReply, which has filled in these three as well; the reply is taken back
  // and the link state changed for each.
  for (int n : {4, 7, 9}) {  // silent
    report.answered[n] = false;
    report.inverters[n].reset();
    report.system->link[n - 1] = kNotAnswering;
  }
  report.bypass = Bypass(2);
  // Bits 0 to 3 and 5 to 7, which makes seven causes; bit 4, the one without a text, is left clear
  // so that the total stays countable.
  report.bypass->alarmCauses = 0xEF;
  const NutValues v = Map(report);
  const std::string alarm = Get(v, "ups.alarm");
  EXPECT_LE(alarm.size(), 254u) << alarm;
  // rfind with position 0 can match only at the start, so this checks the prefix: the silent
  // modules come first, as one text, ahead of the faults in rising order.
  EXPECT_EQ(alarm.rfind("Not responding: modules 4, 7, 9 Inverter start failure! Inverter failure! ", 0), 0u) << alarm;
  // 15 fault texts and 7 bypass causes do not fit: the list ends in how many were left out.
  // 23 texts in all; the tenth, "Mains abnormal!", ends at character 230.
  EXPECT_EQ(alarm.substr(alarm.size() - 25), "Mains abnormal! (13 more)") << alarm;
  EXPECT_EQ(Get(v, "device.4.ups.alarm"), "Not responding!");
  EXPECT_LE(Get(v, "device.1.ups.alarm").size(), 254u);

  // Twenty modules silent at once fit in one summary.
  CycleReport silent;
  silent.system = System(0x62, 20);
  for (int n = 1; n <= 20; ++n) silent.system->link[n - 1] = kNotAnswering;
  // The numbers share a single text, 93 characters long, so even the largest system stays clear of
  // the cut, which could drop only whole texts.
  EXPECT_EQ(Get(Map(silent), "ups.alarm"),
            "Not responding: modules 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20");
}

TEST(NutVariablesTest, AlarmListCutsAtWholeTexts) {
  const std::string a100(100, 'a');
  const std::string b100(100, 'b');
  const std::string c52(52, 'c');
  const std::string c53(53, 'c');
  const struct {
    std::vector<std::string> texts;
    std::string list;
  } cases[] = {
      {{}, ""},
      {{"One!"}, "One!"},
      {{a100, b100, c52}, a100 + " " + b100 + " " + c52},  // 254 exactly
      {{a100, b100, c53}, a100 + " " + b100 + " (1 more)"},  // 255 does not fit
      {{a100, b100, c52, "d"}, a100 + " " + b100 + " (2 more)"},  // no room for " (1 more)" after the c's
      {{std::string(300, 'x'), "y"}, "(2 more)"},
  };
  for (const auto& c : cases) {
    const std::string list = NutAlarmList(c.texts);
    EXPECT_EQ(list, c.list) << c.texts.size();
    EXPECT_LE(list.size(), kMaxAlarmLength);
  }
}

TEST(NutVariablesTest, IdentityAtTheTopAndFirmwarePerModule) {
  CycleReport report;
  report.system = System(0x62, 2);
  AllReply(report, Module(true, 40, 230, 4000, 4500, 170));
  NutDeviceInfo device;
  // The maker is cut at the first comma. The identification is split at "SN ": the part before it,
  // without the trailing space, is the model and the part after it the serial number.
  device.maker = "Dornvale, assembled 2024 week 11, final test 212";
  device.identification = "INV 10kVA/230V SN 2411-0042";
  // Indexed by module number, so this is module 1. Module 2 answers too, but without a text its
  // firmware name is left out and not published empty.
  device.firmware[1] = "INV 2.03 build 4117";
  NutValues v = NutVariablesOf(report, {}, kFacts, device);
  EXPECT_EQ(Get(v, "device.mfr"), "Dornvale");
  EXPECT_EQ(Get(v, "device.model"), "INV 10kVA/230V");
  EXPECT_EQ(Get(v, "device.serial"), "2411-0042");
  EXPECT_EQ(Get(v, "device.1.firmware"), "INV 2.03 build 4117");
  EXPECT_EQ(Get(v, "device.2.firmware"), "<missing>");
  // Texts without a comma or "SN " are taken whole.
  device.maker = "Maker";
  device.identification = "Модуль 7";
  v = NutVariablesOf(report, {}, kFacts, device);
  EXPECT_EQ(Get(v, "device.mfr"), "Maker");
  EXPECT_EQ(Get(v, "device.model"), "Modul 7");  // transliterated, the soft sign left out
  // Without "SN " there is no place to split, so both names carry the whole text.
  EXPECT_EQ(Get(v, "device.serial"), Get(v, "device.model"));
}

}  // namespace
}  // namespace kestrava
