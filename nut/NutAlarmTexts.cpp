#include "nut/NutAlarmTexts.h"

namespace kestrava {

namespace {

// By fault number, as the units report them in their fault sets.
constexpr const char* kFaultAlarms[] = {
    "Module not responding!",                 // 0
    "Inverter start failure!",                // 1
    "Inverter failure!",                      // 2
    "Control bus hardware fault!",            // 3
    "Transceiver start failure!",             // 4
    "Sudden power loss!",                     // 5
    "Transceiver synchronisation failure!",   // 6
    "Module shutdown failure!",               // 7
    "Parameter memory read error!",           // 8
    "Parameter memory write error!",          // 9
    nullptr,                                  // 10 reserved
    nullptr,                                  // 11 reserved
    "Incompatible parameters!",               // 12
    "ON button stuck!",                       // 13
    "OFF button stuck!",                      // 14
    "Overheated!",                            // 15
    "Incompatible firmware versions!",        // 16
    "Not set up!",                            // 17
    "No communication with modules!",         // 18
    "Inverter output cable not connected!",   // 19
    "Unexpected voltage on the AC bus!",      // 20
    "Inverter output ground fault!",          // 21
    "Temperature measurement error!",         // 22
    "Event log write error!",                 // 23
    "Memory write error!",                    // 24
    "Inverter overload!",                     // 25
    "Input voltage low!",                     // 26
    "Input voltage high!",                    // 27
    "Fans installed incorrectly!",            // 28
    "Bypass switch installed incorrectly!",   // 29
    "Inverter output polarity reversed!",     // 30
    "Load sharing between inverters failed!", // 31
    "Fan start failure!",                     // 32
    "Mains abnormal!",                        // 33
    "Inverter system abnormal!",              // 34
    "Mains fuse failure!",                    // 35
    "Inverter output fuse failure!",          // 36
    "Switch driver failure!",                 // 37
    "Inverter connection switch failure!",    // 38
    "Mains connection switch failure!",       // 39
    "Input voltage measurement error!",       // 40
    "Bypass switch overloaded!",              // 41
    "N+1 redundancy overloaded!",             // 42
};

// By bit of the bypass's alarm causes.
constexpr const char* kBypassCauseAlarms[8] = {
    "Mains not synchronised!",        // 0
    "Mains frequency out of range!",  // 1
    "Mains waveform distorted!",      // 2
    "Mains voltage out of range!",    // 3
    nullptr,                          // 4 has no meaning
    "Control bus fault!",             // 5
    "Inverter waveform distorted!",   // 6
    "Inverter voltage out of range!", // 7
};

}  // namespace

// Gives a text for every number: reserved ones and those past the table are named by number, so 10
// gives "Unknown fault 10!" and 43 gives "Unknown fault 43!".
std::string NutFaultAlarm(int n) {
  // Taken from the table itself, so entries appended at the end are picked up without a change
  // here.
  constexpr int count = static_cast<int>(sizeof kFaultAlarms / sizeof kFaultAlarms[0]);
  // The range is tested before the table is read, and the null test keeps a reserved entry from
  // being turned into a std::string, which must not be built from a null pointer.
  if (n >= 0 && n < count && kFaultAlarms[n] != nullptr) return kFaultAlarms[n];
  return "Unknown fault " + std::to_string(n) + "!";
}

// Takes a bit number, not a mask: cause byte 0x20 has bit 5 set, which gives "Control bus fault!".
// Unlike NutFaultAlarm, it returns an empty string for bit 4 and for numbers outside 0 .. 7, so
// callers have to expect one.
std::string NutBypassCauseAlarm(int bit) {
  if (bit < 0 || bit > 7 || kBypassCauseAlarms[bit] == nullptr) return std::string();
  return kBypassCauseAlarms[bit];
}

std::string NutSilentModuleAlarm() { return "Not responding!"; }

std::string NutSilentModulesAlarm(const std::vector<int>& modules) {
  std::string text = modules.size() == 1 ? "Not responding: module " : "Not responding: modules ";
  for (size_t i = 0; i < modules.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(modules[i]);
  return text;
}

std::string NutIndicatorAlarm() { return "Overload or inverter failure!"; }

std::string NutSystemFaultAlarm() { return "System fault!"; }

}  // namespace kestrava
