#pragma once
// What the simulated power system consists of and how its line misbehaves: the
// options of kestrava-sim, also filled in directly by in-process tests.

#include <cstdint>
#include <set>
#include <string>

namespace kestrava::sim {

// Rates are probabilities per reply frame (0 .. 1).
struct SimFaultRates {
  double drop = 0;      // the reply is not sent
  double corrupt = 0;   // one byte of the reply is changed, so its CRC fails
  double delay = 0;     // the reply is held back by delayMs (past any time-out)
  double split = 0;     // the reply goes out in 2 .. 4 pieces with splitPauseMs between them
  double foreign = 0;   // the reply carries another unit's address as its source
  double noise = 0;     // a few bytes of line noise precede the reply
  bool noiseSync = false;  // the noise carries a false sync byte 0xEF and a length byte
  int delayMs = 6000;
  int splitPauseMs = 40;
  int64_t vanishAfterMs = 0;  // > 0: the port is closed this long after the start
  int vanishOnCommand = -1;   // 0 .. 255: the port is closed when the first request with
                              // this command byte arrives, before it is handled
  std::set<int> unanswered;   // requests with these command bytes get no reply
};

struct SimOptions {
  int modules = 4;             // inverter modules 1 .. modules exist (0 .. 20)
  std::set<int> absent;        // modules that are out of the system (link byte 2)
  std::set<int> silent;        // modules that are on the bus but do not answer (link byte 1)
  int loaderModule = 0;        // 1 .. 20: that module sits in its loader at 0xFB; 0 none
  int loaderEraseMs = 2500;    // how long the loader erases a segment's region
  bool bypass = true;          // the static bypass switch at 0xFA
  bool threePhase = false;     // a three-phase controller at 0xF9 with the system three times, one per phase
  bool offBusModule = false;   // a module off the control bus, at 0x00
  bool testUnit = false;       // the test unit at 0xFC
  std::string password;        // the control password; empty: no protection
  int logCapacity = 1000;      // entries each unit's event log holds before it wraps
  int logEntries = 60;         // entries each log holds at the start
  int eventIntervalMs = 60000; // each unit's log gains an event about this often; 0: logs do not grow
  bool drift = true;           // measurements move; false: they stay at their start values
  uint64_t seed = 1;
  int baud = 0;                // > 0: replies are paced at this rate (10 bits per byte)
  bool halfDuplex = false;     // with baud: a request's own bytes take their time on the line first
  uint16_t systemNumber = 1;
  double batteryMinutes = 10;  // without mains a loaded DC bus runs from its float charge down to
                               // the lowest stop level the modules allow in this many minutes
  int parameterEnd = -1;       // 0 .. 22: older module firmware without the parameters from this index on
  SimFaultRates faults;
  std::string linkPath;        // the executable links the terminal's path here
  std::string updateFilePath;  // the executable writes a demo update file here
};

// Parses the command line of kestrava-sim into `options`. Returns an empty text on
// success, otherwise the message to show (the options are then unusable). Sets `help`
// when --help was given.
std::string ParseSimOptions(int argc, const char* const* argv, SimOptions& options, bool& help);

// The text of --help: every option and every control command.
const char* SimHelpText();

}  // namespace kestrava::sim
