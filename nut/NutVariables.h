#pragma once
// The NUT variables that one full poll cycle gives, in NUT's standard names: the
// system as a whole at the top level and each inverter module in NUT's daisy-chain form
// (device.N. with N the module's number). Every variable and where its value comes from
// is one row of the tables in NutVariables.cpp. Pure functions, thread-safe; every
// name and value is ASCII.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/CycleReport.h"

namespace kestrava {

// Variable name -> value; a name that is missing is not reported.
using NutValues = std::map<std::string, std::string>;

// What the driver says about itself.
struct NutDriverFacts {
  std::string version;  // driver.version.internal
  // driver.parameter.NAME = value for every option in force, as configured.
  std::vector<std::pair<std::string, std::string>> parameters;
};

// What the driver has read from the modules once after the link came up (UTF-8 texts,
// empty when not read; levels in tenths of a volt, -1 when not read).
struct NutDeviceInfo {
  int inputLowStopLevel = -1;   // the inverter parameters' InputLowStopLevel
  int inputHighStopLevel = -1;  // and InputHighStopLevel
  std::string maker;            // maker's information text of the module the top level describes
  std::string identification;   // and its identification text
  std::array<std::string, 25> firmware;  // firmware text per ModuleId
};

// How far above battery.voltage.low the bus counts as low (LB): a tenth of it.
constexpr int kLowBatteryMarginPercent = 10;
// ups.alarm and device.N.ups.alarm stay at most this long (upsd keeps 255 characters).
constexpr size_t kMaxAlarmLength = 254;

// The identification text (UTF-8, as the module list shows it) of unit `id`; empty
// when the unit has not identified itself.
using IdentificationOf = std::function<std::string(int id)>;

// The variables of `cycle` (as NutCycleMemory holds it). A value the cycle did not
// report is missing.
NutValues NutVariablesOf(const CycleReport& cycle, const IdentificationOf& identification,
                         const NutDriverFacts& facts, const NutDeviceInfo& device = NutDeviceInfo());

// `texts` joined by blanks, cut at whole texts to kMaxAlarmLength with "(N more)" at
// the end when they do not fit.
std::string NutAlarmList(const std::vector<std::string>& texts);

}  // namespace kestrava
