#include "nut/NutVariables.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "app/ByteHelpers.h"
#include "app/CodeTexts.h"
#include "app/ModuleNames.h"
#include "nut/NutAlarmTexts.h"
#include "nut/NutText.h"

namespace kestrava {

namespace {

using Value = std::optional<std::string>;

constexpr int kOverloadFault = 25;
constexpr int kInputLowFault = 26;
constexpr uint8_t kModuleAlarmIndicator = 0x80;  // overload / inverter failure (column 18)
constexpr int kFullLoadPercent = 100;
constexpr uint8_t kReserveSourceFlag = 0x01;     // the system runs from its reserve
constexpr uint8_t kMainsVoltageCause = 0x08;     // the bypass's mains failure: mains voltage
constexpr int kBypassOverloadFault = 41;
constexpr uint8_t kBypassOverloadIndicator = 0x40;
constexpr uint8_t kBypassFeedsLoad = 1;  // switch state: the load on the mains
constexpr int kKelvinOffset = 273;
// Units whose inverter replies count in the system's totals, as in the system row.
constexpr int kFirstCounted = 1;
constexpr int kLastCounted = CycleReport::kUnitCount - 1;

std::string Tenths(int v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); }

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

bool HasFault(const std::array<uint8_t, 8>& faults, int n) { return TestBit(faults.data(), n) != 0; }

// The alarm texts of the faults set in `faults`, in rising order, each once in `out`.
void AddFaultAlarms(const std::array<uint8_t, 8>& faults, std::vector<std::string>& out) {
  for (int n = 0; n < kFaultSetBytes * 8; ++n) {
    if (!HasFault(faults, n)) continue;
    std::string text = NutFaultAlarm(n);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
}

// What the tables read of one inverter module.
struct Module {
  int number = 0;
  const InverterStatus* status = nullptr;  // its reply in the cycle, if any
  bool silent = false;                     // counted in by the system, but no reply
  std::string model;
  std::string firmware;
  std::vector<std::string> alarms;
  bool onBattery = false;  // its output connected while the mains is gone
  bool lowInput = false;   // fault 26
  bool overload = false;   // fault 25, or its alarm indicator with the load above 100 %
};

// What the tables read of the whole cycle, worked out once.
struct Cycle {
  Cycle(const CycleReport& r, const NutDriverFacts& f, const NutDeviceInfo& d)
      : report(r), facts(f), device(d) {}
  const CycleReport& report;
  const NutDriverFacts& facts;
  const NutDeviceInfo& device;
  std::vector<Module> modules;  // the modules the system counts in, by number
  std::vector<std::string> alarms;
  bool bypassFeeds = false;
  bool overload = false;
  bool mainsFailed = false;  // the reserve-source flag, or the bypass's mains voltage failure
  bool lowBattery = false;
  int decoded = 0;
  int connected = 0;
  long activePower = 0;
  long apparentPower = 0;
  long outputCurrent = 0;  // tenths of A
  long connectedLoad = 0;
  long connectedVoltage = 0;
};

std::string ModuleStatus(const Module& m) {
  std::vector<std::string> words;
  if (m.status != nullptr) {
    words.push_back(!m.status->OutputConnected() ? "OFF" : m.onBattery ? "OB" : "OL");
    if (m.onBattery && m.lowInput) words.push_back("LB");
    if (m.overload) words.push_back("OVER");
  }
  if (!m.alarms.empty()) words.push_back("ALARM");
  return Joined(words);
}

// The system's state word from its flags: the first rule whose bits match, in the
// order of the system row's state text.
struct StateRule {
  uint8_t mask;
  uint8_t value;
  const char* word;
};
constexpr StateRule kStateRules[] = {
    {0x06, 0x00, "OFF"},    // switched off
    {0x60, 0x00, "OFF"},    // no output connected: the inverters stand by
    {0x40, 0x00, "OL"},     // output connected
    {0x00, 0x00, nullptr},  // the inverters carry the load: OB when the mains is gone, else OL
};

// The state word, with BYPASS when the bypass puts the load on the mains (then "OL"
// whatever the inverters do), LB, OVER and ALARM. Without mains the word is OB whether or
// not the modules carry the load (OFF follows it when they do not), so that a client that
// comes late still sees the outage; LB holds beside OB while the bus is low.
std::string SystemStatus(const Cycle& c) {
  const uint8_t flags = c.report.system->flags;
  const StateRule* rule = std::find_if(std::begin(kStateRules), std::end(kStateRules),
                                       [flags](const StateRule& r) { return (flags & r.mask) == r.value; });
  const bool onBattery = !c.bypassFeeds && c.mainsFailed;
  std::vector<std::string> words;
  if (c.bypassFeeds) {
    words = {"OL", "BYPASS"};
  } else if (onBattery) {
    words.push_back("OB");
    if (c.lowBattery) words.push_back("LB");
    if (rule->word != nullptr && std::string(rule->word) == "OFF") words.push_back("OFF");
  } else {
    words.push_back(rule->word != nullptr ? rule->word : "OL");
  }
  if (c.overload) words.push_back("OVER");
  if (!c.alarms.empty()) words.push_back("ALARM");
  return Joined(words);
}

Value Mean(long sum, int count) {
  if (count == 0) return std::nullopt;
  return std::to_string((sum + count / 2) / count);
}

Value Celsius(int kelvin) {
  if (kelvin <= 0) return std::nullopt;
  return std::to_string(kelvin - kKelvinOffset);
}

Value TenthsIfKnown(int tenths) { return tenths >= 0 ? Value(Tenths(tenths)) : std::nullopt; }

Value Present(const std::string& text) { return text.empty() ? std::nullopt : Value(text); }

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The maker's name: its information text up to the first comma.
std::string MakerName(const std::string& maker) {
  return NutAscii(Trimmed(std::string_view(maker).substr(0, maker.find(','))));
}

// The identification text names the type and then, after "SN ", the serial number; a
// text without "SN " is both.
constexpr std::string_view kSerialMark = "SN ";
std::string ModelOf(const std::string& identification) {
  const size_t mark = identification.find(kSerialMark);
  const size_t end = mark == std::string::npos || mark == 0 ? std::string::npos : mark;
  return NutAscii(Trimmed(std::string_view(identification).substr(0, end)));
}
std::string SerialOf(const std::string& identification) {
  const size_t mark = identification.find(kSerialMark);
  const size_t start = mark == std::string::npos ? 0 : mark + kSerialMark.size();
  const std::string_view serial = std::string_view(identification).substr(start);
  return NutAscii(Trimmed(serial));
}

// ---- the mapping: one row per variable ----

struct SystemVariable {
  const char* name;
  Value (*value)(const Cycle&);
};

const SystemVariable kSystemVariables[] = {
    {"device.type", [](const Cycle&) -> Value { return "ups"; }},
    {"driver.name", [](const Cycle&) -> Value { return "kestrava-nut"; }},
    {"driver.version.internal", [](const Cycle& c) -> Value { return c.facts.version; }},
    {"device.mfr", [](const Cycle& c) { return Present(MakerName(c.device.maker)); }},
    {"device.model", [](const Cycle& c) { return Present(ModelOf(c.device.identification)); }},
    {"device.serial", [](const Cycle& c) { return Present(SerialOf(c.device.identification)); }},
    {"ups.id",
     [](const Cycle& c) -> Value {
       if (!c.report.system || !c.report.system->hasSystemNumber) return std::nullopt;
       return std::to_string(c.report.system->systemNumber);
     }},
    {"ups.status", [](const Cycle& c) -> Value { return c.report.system ? Value(SystemStatus(c)) : std::nullopt; }},
    {"ups.alarm", [](const Cycle& c) { return Present(NutAlarmList(c.alarms)); }},
    {"ups.load", [](const Cycle& c) { return Mean(c.connectedLoad, c.connected); }},
    {"ups.realpower",
     [](const Cycle& c) -> Value { return c.decoded > 0 ? Value(std::to_string(c.activePower)) : std::nullopt; }},
    {"ups.power",
     [](const Cycle& c) -> Value { return c.decoded > 0 ? Value(std::to_string(c.apparentPower)) : std::nullopt; }},
    {"ups.temperature", [](const Cycle& c) { return Celsius(c.report.hottestTemperature); }},
    {"output.current",
     [](const Cycle& c) -> Value {
       return c.decoded > 0 ? Value(Tenths(static_cast<int>(c.outputCurrent))) : std::nullopt;
     }},
    {"output.voltage", [](const Cycle& c) { return Mean(c.connectedVoltage, c.connected); }},
    {"output.frequency",
     [](const Cycle& c) -> Value {
       return c.report.referenceFrequency >= 0 ? Value(Tenths(c.report.referenceFrequency)) : std::nullopt;
     }},
    {"battery.voltage", [](const Cycle& c) { return TenthsIfKnown(c.report.averageInputVoltage); }},
    {"battery.voltage.low", [](const Cycle& c) { return TenthsIfKnown(c.device.inputLowStopLevel); }},
    {"battery.voltage.high", [](const Cycle& c) { return TenthsIfKnown(c.device.inputHighStopLevel); }},
    {"input.bypass.voltage",
     [](const Cycle& c) -> Value {
       return c.report.bypass ? Value(std::to_string(c.report.bypass->mainsVoltage)) : std::nullopt;
     }},
    {"input.bypass.frequency",
     [](const Cycle& c) -> Value {
       return c.report.bypass ? Value(Tenths(c.report.bypass->mainsFrequency)) : std::nullopt;
     }},
    {"device.count",
     [](const Cycle& c) -> Value {
       return c.modules.empty() ? std::nullopt : Value(std::to_string(c.modules.back().number));
     }},
};

// Per module, under device.N.: what the module's state gives, then what its status
// reply gives (only when it replied with one).
struct ModuleVariable {
  const char* name;
  Value (*value)(const Module&);
};

const ModuleVariable kModuleVariables[] = {
    {"model", [](const Module& m) { return Present(m.model); }},
    {"firmware", [](const Module& m) { return Present(m.firmware); }},
    {"ups.status",
     [](const Module& m) -> Value {
       const std::string status = ModuleStatus(m);
       return status.empty() ? std::nullopt : Value(status);
     }},
    {"ups.alarm", [](const Module& m) { return Present(NutAlarmList(m.alarms)); }},
};

struct StatusVariable {
  const char* name;
  Value (*value)(const InverterStatus&);
};

const StatusVariable kStatusVariables[] = {
    {"ups.load", [](const InverterStatus& s) -> Value { return std::to_string(s.load); }},
    {"ups.realpower", [](const InverterStatus& s) -> Value { return std::to_string(s.activePower); }},
    {"ups.power", [](const InverterStatus& s) -> Value { return std::to_string(s.apparentPower); }},
    {"ups.temperature", [](const InverterStatus& s) { return Celsius(std::max(s.temperature1, s.temperature2)); }},
    {"output.voltage", [](const InverterStatus& s) -> Value { return std::to_string(s.outputVoltage); }},
    {"output.current", [](const InverterStatus& s) -> Value { return Tenths(s.outputCurrent); }},
    {"output.frequency", [](const InverterStatus& s) -> Value { return Tenths(s.outputFrequency); }},
    {"battery.voltage", [](const InverterStatus& s) -> Value { return Tenths(s.inputVoltage); }},
};

// ---- working out the cycle ----

// A module the system reports in the system (answering or not), or that replied.
bool CountedIn(const CycleReport& r, int n) {
  if (r.answered[n] || r.inverters[n]) return true;
  return r.system && r.system->link[n - 1] <= 1;
}

void AddTotals(Cycle& c) {
  for (int id = kFirstCounted; id <= kLastCounted; ++id) {
    const auto& s = c.report.inverters[id];
    if (!s) continue;
    ++c.decoded;
    c.activePower += s->activePower;
    c.apparentPower += s->apparentPower;
    c.outputCurrent += s->outputCurrent;
    if (s->OutputConnected()) {
      ++c.connected;
      c.connectedLoad += s->load;
      c.connectedVoltage += s->outputVoltage;
    }
  }
}

void AddModules(Cycle& c, const IdentificationOf& identification) {
  const CycleReport& r = c.report;
  for (int n = kFirstInverter; n <= kLastInverter; ++n) {
    if (!CountedIn(r, n)) continue;
    Module m;
    m.number = n;
    m.status = r.inverters[n] ? &*r.inverters[n] : nullptr;
    m.silent = !r.answered[n];
    if (!m.silent && identification) m.model = NutAscii(identification(n));
    if (!m.silent) m.firmware = NutAscii(c.device.firmware[n]);
    if (m.status != nullptr) {
      const InverterStatus& s = *m.status;
      const bool indicator = ((s.lit | s.flashing) & kModuleAlarmIndicator) != 0;
      AddFaultAlarms(s.faults, m.alarms);
      // The overload / inverter failure indicator alone still means something is wrong.
      if (indicator && m.alarms.empty()) m.alarms.push_back(NutIndicatorAlarm());
      m.onBattery = c.mainsFailed && s.OutputConnected();
      m.lowInput = HasFault(s.faults, kInputLowFault);
      m.overload = HasFault(s.faults, kOverloadFault) || (indicator && s.load > kFullLoadPercent);
      c.overload = c.overload || m.overload;
    }
    if (m.silent) m.alarms.push_back(NutSilentModuleAlarm());
    c.modules.push_back(std::move(m));
  }
}

// The bus runs low: a module reports fault 26 (carrying the load or stopped by it), or the
// bus is within kLowBatteryMarginPercent of battery.voltage.low.
bool LowBattery(const Cycle& c) {
  for (const Module& m : c.modules)
    if (m.status != nullptr && m.lowInput) return true;
  const int bus = c.report.averageInputVoltage;
  const int low = c.device.inputLowStopLevel;
  return bus >= 0 && low > 0 && bus * 100L <= low * (100L + kLowBatteryMarginPercent);
}

// The system's alarms, each text once: the silent modules in one summary; every fault of
// a module, the bypass or the three-phase controller in rising order; a module's alarm
// indicator without a fault; the bypass's alarm causes; and, when the system reports
// faults and nothing else explains them, "System fault!". Which module has which is in
// device.N.ups.alarm.
void AddSystemAlarms(Cycle& c) {
  const CycleReport& r = c.report;
  std::vector<int> silent;
  for (const Module& m : c.modules)
    if (m.silent) silent.push_back(m.number);
  if (!silent.empty()) c.alarms.push_back(NutSilentModulesAlarm(silent));
  std::array<uint8_t, 8> faults{};
  const auto merge = [&faults](const std::array<uint8_t, 8>& more) {
    for (size_t i = 0; i < faults.size(); ++i) faults[i] |= more[i];
  };
  for (const Module& m : c.modules)
    if (m.status != nullptr) merge(m.status->faults);
  if (r.bypass) merge(r.bypass->faults);
  if (r.threePhase) merge(r.threePhase->faults);
  AddFaultAlarms(faults, c.alarms);
  for (const Module& m : c.modules) {
    const std::string indicator = NutIndicatorAlarm();
    const bool shown = std::find(c.alarms.begin(), c.alarms.end(), indicator) != c.alarms.end();
    const bool has = std::find(m.alarms.begin(), m.alarms.end(), indicator) != m.alarms.end();
    if (has && !shown) c.alarms.push_back(indicator);
  }
  if (r.bypass) {
    for (int bit = 7; bit >= 0; --bit) {
      const std::string text = NutBypassCauseAlarm(bit);
      if ((r.bypass->alarmCauses >> bit & 1) != 0 && !text.empty()) c.alarms.push_back(text);
    }
  }
  if (c.alarms.empty() && r.system && (r.system->flags & 0x80) != 0) c.alarms.push_back(NutSystemFaultAlarm());
}

}  // namespace

std::string NutAlarmList(const std::vector<std::string>& texts) {
  std::string list;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string with = list + (list.empty() ? "" : " ") + texts[i];
    const size_t after = texts.size() - i - 1;
    const size_t room = after == 0 ? 0 : (" (" + std::to_string(after) + " more)").size();
    // The previous round left room for this note, so the list with it always fits.
    if (with.size() + room > kMaxAlarmLength)
      return list + (list.empty() ? "(" : " (") + std::to_string(texts.size() - i) + " more)";
    list = with;
  }
  return list;
}

NutValues NutVariablesOf(const CycleReport& report, const IdentificationOf& identification,
                         const NutDriverFacts& facts, const NutDeviceInfo& device) {
  Cycle c(report, facts, device);
  c.mainsFailed = (report.system && (report.system->flags & kReserveSourceFlag) != 0) ||
                  (report.bypass && (report.bypass->alarmCauses & kMainsVoltageCause) != 0);
  AddTotals(c);
  AddModules(c, identification);
  AddSystemAlarms(c);
  c.lowBattery = LowBattery(c);
  if (report.bypass) {
    c.bypassFeeds = report.bypass->switchState == kBypassFeedsLoad;
    c.overload = c.overload || HasFault(report.bypass->faults, kBypassOverloadFault) ||
                 (report.bypass->lit & kBypassOverloadIndicator) != 0;
  }

  NutValues values;
  for (const SystemVariable& v : kSystemVariables) {
    if (Value value = v.value(c)) values[v.name] = std::move(*value);
  }
  for (const auto& [name, value] : facts.parameters)
    values["driver.parameter." + NutAscii(name)] = NutAscii(value);
  for (const Module& m : c.modules) {
    const std::string prefix = "device." + std::to_string(m.number) + ".";
    for (const ModuleVariable& v : kModuleVariables) {
      if (Value value = v.value(m)) values[prefix + v.name] = std::move(*value);
    }
    if (m.status == nullptr) continue;
    for (const StatusVariable& v : kStatusVariables) {
      if (Value value = v.value(*m.status)) values[prefix + v.name] = std::move(*value);
    }
  }
  return values;
}

}  // namespace kestrava
