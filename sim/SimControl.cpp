/*
 * Reads one text command at a time and turns it into a call on the simulated system or on the
 * fault injector of its line. Execute splits the line into words, finds the branch for the first
 * word, checks count, unit and ranges, and only then makes the call. The calls report failure as a
 * text, which Answer turns into the reply. The phase chosen with "phase" is the one state kept
 * between lines, and it decides which units later commands reach.
 */
#include "sim/SimControl.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/SimFaultInjector.h"
#include "sim/SimSystem.h"

namespace kestrava::sim {

namespace {

constexpr uint8_t kBypassAddress = 0xFA;
constexpr uint8_t kTestAddress = 0xFC;
constexpr uint8_t kSystemAddress = 0xFF;
constexpr uint8_t kControllerAddress = 0xF9;

// A whole number in decimal or with 0x in hex, within [low, high].
bool ParseNumber(const std::string& text, long low, long high, long& value) {
  // Needed because strtol on an empty text also stops at the terminating zero, which would pass as
  // a valid 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose: 0x1F is 31, and a leading 0 means octal, so 010 is 8. A number
  // too large for long comes back as the largest or smallest long, which the callers' ranges here
  // turn away.
  const long v = std::strtol(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

bool ParseOnOff(const std::string& text, bool& on) {
  if (text == "on") on = true;
  else if (text == "off") on = false;
  else return false;
  return true;
}

// An empty error text means success.
std::string Answer(const std::string& error) { return error.empty() ? "ok" : "error: " + error; }

}  // namespace

// Commands address the system's default phase until a "phase" line changes it.
SimControl::SimControl(SimSystem& system, SimFaultInjector* faults)
    : system_(system), faults_(faults), phase_(system.defaultPhase()) {}

std::string SimControl::Execute(const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // The test for no words must come first, as words[0] is read next. Extraction never yields an
  // empty word, so words[0][0] exists, and leading blanks before '#' do not matter.
  if (words.empty() || words[0][0] == '#') return "ok";
  const std::string& command = words[0];
  // Counts the words after the command. Every branch checks it before reading words[1] and beyond,
  // so keep that order when adding a command.
  const size_t args = words.size() - 1;

  // A unit: 0 .. 20, bypass, test, system or controller.
  auto unitOf = [this](const std::string& text, SimUnitRef& unit) -> bool {
    // The phase comes from the current selection, not from the command line, so the same unit text
    // reaches another unit after "phase".
    unit.phase = phase_;
    long number = 0;
    if (text == "bypass") unit.address = kBypassAddress;
    else if (text == "test") unit.address = kTestAddress;
    else if (text == "system") unit.address = kSystemAddress;
    else if (text == "controller") unit.address = kControllerAddress;
    else if (ParseNumber(text, 0, 20, number)) unit.address = static_cast<uint8_t>(number);
    else return false;
    return true;
  };
  const std::string badUnit = "error: a unit is 0 .. 20, bypass, test, system or controller";
  auto usage = [](const char* form) { return std::string("error: usage: ") + form; };

  if (command == "quit" || command == "exit") {
    // quit is only ever set, never cleared, so the caller has to start it at false.
    quit = true;
    return "ok";
  }
  if (command == "silent" || command == "present" || command == "absent") {
    if (args != 1) return usage("silent|present|absent UNIT");
    SimUnitRef unit;
    if (!unitOf(words[1], unit)) return badUnit;
    const SimPresence presence = command == "silent"    ? SimPresence::Silent
                                 : command == "present" ? SimPresence::Present
                                                        : SimPresence::Absent;
    return Answer(system_.SetPresence(unit, presence));
  }
  if (command == "loader") {
    long module = 0;
    // The count is tested first so that words[1] is read only when it exists. Bypass, system and
    // the other named units are not accepted here.
    if (args != 1 || !ParseNumber(words[1], 1, 20, module)) return usage("loader MODULE (1 .. 20)");
    return Answer(system_.PutInLoader(SimUnitRef{phase_, static_cast<uint8_t>(module)}));
  }
  if (command == "restart") {
    if (args != 0) return usage("restart");
    // Takes no module: the call covers the current phase.
    return Answer(system_.ReturnFromLoader(phase_));
  }
  if (command == "event") {
    SimUnitRef unit;
    long code = 0;
    if (args != 2) return usage("event UNIT CODE");
    if (!unitOf(words[1], unit)) return badUnit;
    if (!ParseNumber(words[2], 0, 255, code)) return "error: an event code is 0 .. 255 (0x00 .. 0xFF)";
    return Answer(system_.AddEvent(unit, static_cast<uint8_t>(code)));
  }
  if (command == "fault") {
    SimUnitRef unit;
    long number = 0;
    // Leaving out the last word means on: "fault 3 12" sets fault 12 of unit 3, and "fault 3 12
    // off" clears it.
    bool on = true;
    if (args != 2 && args != 3) return usage("fault UNIT NUMBER [on|off]");
    if (!unitOf(words[1], unit)) return badUnit;
    if (!ParseNumber(words[2], 0, 63, number)) return "error: a fault number is 0 .. 63";
    if (args == 3 && !ParseOnOff(words[3], on)) return "error: say on or off";
    return Answer(system_.SetFault(unit, static_cast<int>(number), on));
  }
  if (command == "clearlog") {
    SimUnitRef unit;
    if (args != 1) return usage("clearlog UNIT");
    if (!unitOf(words[1], unit)) return badUnit;
    return Answer(system_.ClearLog(unit));
  }
  if (command == "logerror" || command == "storefault" || command == "refuseparams") {
    SimUnitRef unit;
    bool on = false;
    // The joined text is a temporary that lives until the end of the full expression, long enough
    // for usage to copy it.
    if (args != 2 || !ParseOnOff(words[2], on)) return usage((command + " UNIT on|off").c_str());
    if (!unitOf(words[1], unit)) return badUnit;
    if (command == "refuseparams") return Answer(system_.SetParameterRefusal(unit, on));
    return Answer(command == "logerror" ? system_.SetLogMemoryError(unit, on) : system_.SetStoreFault(unit, on));
  }
  if (command == "loaderfault") {
    // The word is checked here because the choice below treats everything but "erase" as
    // "program".
    if (args != 1 || (words[1] != "erase" && words[1] != "program")) return usage("loaderfault erase|program");
    return Answer(
        system_.InjectLoaderFault(phase_, words[1] == "erase" ? SimLoaderFault::Erase : SimLoaderFault::Program));
  }
  if (command == "password") {
    // The line was split at blanks, so a password containing one arrives as several words and is
    // refused.
    if (args > 1) return usage("password [TEXT] (no text: protection off)");
    return Answer(system_.SetPassword(args == 1 ? words[1] : std::string()));
  }
  if (command == "output") {
    SimUnitRef unit;
    bool on = false;
    if (args != 2 || !ParseOnOff(words[2], on)) return usage("output MODULE on|off");
    if (!unitOf(words[1], unit)) return badUnit;
    return Answer(system_.SetOutput(unit, on));
  }
  if (command == "button") {
    SimUnitRef unit;
    bool on = false;
    if (args != 2 || !ParseOnOff(words[2], on)) return usage("button MODULE on|off");
    if (!unitOf(words[1], unit)) return badUnit;
    return Answer(system_.PressButton(unit, on));
  }
  if (command == "mains") {
    bool on = false;
    if (args != 1 || !ParseOnOff(words[1], on)) return usage("mains on|off");
    return Answer(system_.SetMains(phase_, on));
  }
  if (command == "demand") {
    long percent = 0;
    if (args != 1) return usage("demand PERCENT|auto");
    // -1 stands for automatic demand. It lies outside the 0 .. 200 accepted below, so no typed
    // percentage can be taken for it.
    if (words[1] == "auto") return Answer(system_.SetDemand(phase_, -1));
    if (!ParseNumber(words[1], 0, 200, percent)) return "error: the demand is 0 .. 200 (% of the modules' rating), or auto";
    return Answer(system_.SetDemand(phase_, static_cast<int>(percent)));
  }
  if (command == "set") {
    SimUnitRef unit;
    long value = 0;
    if (args != 3) return usage("set UNIT READING VALUE|auto");
    if (!unitOf(words[1], unit)) return badUnit;
    // Has to be tested before the number, since ParseNumber would reject "auto". The reading's
    // name is passed on unchecked in both calls.
    if (words[3] == "auto") return Answer(system_.ReleaseReading(unit, words[2]));
    // The upper limit is the largest 16-bit value.
    if (!ParseNumber(words[3], 0, 65535, value)) return "error: a reading is 0 .. 65535, or auto";
    return Answer(system_.SetReading(unit, words[2], static_cast<int>(value)));
  }
  if (command == "rate") {
    char* end = nullptr;
    if (args != 2) return usage("rate drop|corrupt|delay|split|foreign|noise R (0 .. 1)");
    // The injector may be null, so this must stay ahead of the SetRate call.
    if (faults_ == nullptr) return "error: no line to inject faults into";
    const double rate = std::strtod(words[2].c_str(), &end);
    // Only the form of the number is tested here. The kind and the value go to SetRate, whose
    // error text becomes the answer.
    if (end == nullptr || *end != '\0') return "error: a rate is a number from 0 to 1";
    return Answer(faults_->SetRate(words[1], rate));
  }
  if (command == "phase") {
    long phase = 0;
    if (args != 1 || !ParseNumber(words[1], 0, 3, phase)) return usage("phase 0|1|2|3");
    // True when the phase does not suit the installation. With three phases, 0 gives true == true
    // and is refused; with a single phase, 2 gives false == false and is refused as well.
    if ((phase == 0) == system_.threePhase())
      return system_.threePhase() ? "error: this installation has phases 1 .. 3" : "error: this installation has phase 0 only";
    // Stored only after both checks, so a refused line leaves the old selection in place.
    phase_ = static_cast<uint8_t>(phase);
    return "ok";
  }
  if (command == "show") {
    SimUnitRef unit;
    // Without a unit the answer is about the line's injected faults, not about the system.
    if (args == 0) {
      if (faults_ == nullptr) return "error: no line, no faults";
      return "ok " + FaultCountsText(faults_->counts());
    }
    if (args != 1) return usage("show [UNIT]");
    if (!unitOf(words[1], unit)) return badUnit;
    std::string text;
    // The description comes back through text and is used only when the error is empty.
    const std::string error = system_.Describe(unit, text);
    return error.empty() ? "ok " + text : "error: " + error;
  }
  // Every branch above returns, so only an unmatched command word gets here.
  return "error: unknown command '" + command + "' (see kestrava-sim --help)";
}

}  // namespace kestrava::sim
