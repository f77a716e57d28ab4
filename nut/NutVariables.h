#pragma once
// The NUT variables that one full poll cycle gives, in NUT's standard names: the
// system as a whole at the top level and each inverter module in NUT's daisy-chain form
// (device.N. with N the module's number). Every variable and where its value comes from
// is one row of the tables in NutVariables.cpp. Pure functions, thread-safe; every
// name and value is ASCII.

#include <functional>
#include <map>
#include <string>

#include "monitor/CycleReport.h"

namespace kestrava {

// Variable name -> value; a name that is missing is not reported.
using NutValues = std::map<std::string, std::string>;

// What the driver says about itself.
struct NutDriverFacts {
  std::string version;  // driver.version
  std::string port;     // driver.parameter.port, the port as configured
};

// The identification text (UTF-8, as the module list shows it) of unit `id`; empty
// when the unit has not identified itself.
using IdentificationOf = std::function<std::string(int id)>;

// The variables of `cycle`. A value the cycle did not report is missing.
NutValues NutVariablesOf(const CycleReport& cycle, const IdentificationOf& identification,
                         const NutDriverFacts& facts);

}  // namespace kestrava
