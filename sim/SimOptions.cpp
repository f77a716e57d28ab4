#include "sim/SimOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/SimPassword.h"

namespace kestrava::sim {

namespace {

// Converts a whole text to a number within low .. high, both included; `value` is written only on
// success. A null text counts as a failure, which lets callers pass the argument after the last
// option without checking it.
bool ParseLong(const char* text, long low, long high, long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // Base 0 takes the notation from the prefix, so 0x63 works for command bytes; a leading zero
  // means octal, and 010 is 8.
  const long v = std::strtol(text, &end, 0);
  // The end pointer must reach the end of the text. "12ms" stops at the m, and a text without any
  // number leaves the pointer at its beginning, so both fail here.
  if (*end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

bool ParseRate(const char* text, double& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // The range is written as a negated "inside" test because strtod also reads "nan": each
  // comparison with it is false, so the negation rejects it, where v < 0 || v > 1 would let it
  // through.
  if (*end != '\0' || !(v >= 0 && v <= 1)) return false;
  value = v;
  return true;
}

// "3,5,7" into numbers from `low` to `high`.
bool ParseNumberList(const char* text, long low, long high, std::set<int>& numbers) {
  if (text == nullptr || *text == '\0') return false;
  std::string list = text;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long number = 0;
    if (!ParseLong(item.c_str(), low, high, number)) return false;
    numbers.insert(static_cast<int>(number));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

std::string ParseSimOptions(int argc, const char* const* argv, SimOptions& options, bool& help) {
  help = false;
  SimPasswordBlock block{};
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    auto needs = [&](bool ok, const char* what) -> std::string {
      if (value == nullptr) return option + " needs " + what;
      if (!ok) return std::string("bad value '") + value + "' for " + option + ": expected " + what;
      ++i;
      return {};
    };
    std::string error;
    if (option == "--help" || option == "-h") {
      help = true;
    } else if (option == "--modules") {
      error = needs(ParseLong(value, 0, 20, number), "a number of modules 0 .. 20");
      if (error.empty()) options.modules = static_cast<int>(number);
    } else if (option == "--absent") {
      error = needs(ParseNumberList(value, 1, 20, options.absent), "module numbers 1 .. 20 separated by commas");
    } else if (option == "--silent") {
      error = needs(ParseNumberList(value, 1, 20, options.silent), "module numbers 1 .. 20 separated by commas");
    } else if (option == "--loader") {
      error = needs(ParseLong(value, 1, 20, number), "a module number 1 .. 20");
      if (error.empty()) options.loaderModule = static_cast<int>(number);
    } else if (option == "--erase-ms") {
      error = needs(ParseLong(value, 0, 600000, number), "milliseconds");
      if (error.empty()) options.loaderEraseMs = static_cast<int>(number);
    } else if (option == "--half-duplex") {
      options.halfDuplex = true;
    } else if (option == "--no-bypass") {
      options.bypass = false;
    } else if (option == "--three-phase") {
      options.threePhase = true;
    } else if (option == "--off-bus-module") {
      options.offBusModule = true;
    } else if (option == "--test-unit") {
      options.testUnit = true;
    } else if (option == "--password") {
      error = needs(value != nullptr, "a password");
      if (error.empty()) options.password = argv[i];
    } else if (option == "--password-file") {
      error = needs(value != nullptr && *value != '\0', "a path");
      if (error.empty()) {
        std::FILE* file = std::fopen(argv[i], "r");
        char line[64] = {};
        const bool read = file != nullptr && std::fgets(line, sizeof line, file) != nullptr;
        if (file != nullptr) std::fclose(file);
        if (!read) return std::string("cannot read a password from ") + argv[i];
        options.password.assign(line, std::strcspn(line, "\r\n"));
        std::memset(line, 0, sizeof line);
      }
    } else if (option == "--log-size") {
      error = needs(ParseLong(value, 8, 1700, number), "a number of entries 8 .. 1700");
      if (error.empty()) options.logCapacity = static_cast<int>(number);
    } else if (option == "--log-entries") {
      error = needs(ParseLong(value, 0, 1700, number), "a number of entries 0 .. 1700");
      if (error.empty()) options.logEntries = static_cast<int>(number);
    } else if (option == "--event-interval") {
      error = needs(ParseLong(value, 0, 86400000, number), "milliseconds (0: logs do not grow)");
      if (error.empty()) options.eventIntervalMs = static_cast<int>(number);
    } else if (option == "--battery-minutes") {
      double minutes = 0;
      char* end = nullptr;
      if (value != nullptr) minutes = std::strtod(value, &end);
      error = needs(value != nullptr && end != value && *end == '\0' && minutes >= 0.05 && minutes <= 1440,
                    "minutes from 0.05 to 1440 (e.g. 0.25)");
      if (error.empty()) options.batteryMinutes = minutes;
    } else if (option == "--no-drift") {
      options.drift = false;
    } else if (option == "--seed") {
      error = needs(ParseLong(value, 0, 0x7FFFFFFF, number), "a number 0 .. 2147483647");
      if (error.empty()) options.seed = static_cast<uint64_t>(number);
    } else if (option == "--baud") {
      error = needs(ParseLong(value, 0, 1000000, number), "a baud rate (0: not paced)");
      if (error.empty()) options.baud = static_cast<int>(number);
    } else if (option == "--parameter-end") {
      error = needs(ParseLong(value, 0, 22, number), "a parameter index 0 .. 22");
      if (error.empty()) options.parameterEnd = static_cast<int>(number);
    } else if (option == "--system-number") {
      error = needs(ParseLong(value, 0, 65535, number), "a number 0 .. 65535");
      if (error.empty()) options.systemNumber = static_cast<uint16_t>(number);
    } else if (option == "--drop" || option == "--corrupt" || option == "--delay" || option == "--split" ||
               option == "--foreign" || option == "--noise") {
      double rate = 0;
      error = needs(ParseRate(value, rate), "a rate from 0 to 1");
      SimFaultRates& f = options.faults;
      double& target = option == "--drop"      ? f.drop
                       : option == "--corrupt" ? f.corrupt
                       : option == "--delay"   ? f.delay
                       : option == "--split"   ? f.split
                       : option == "--foreign" ? f.foreign
                                               : f.noise;
      if (error.empty()) target = rate;
    } else if (option == "--noise-sync") {
      options.faults.noiseSync = true;
    } else if (option == "--delay-ms") {
      error = needs(ParseLong(value, 0, 600000, number), "milliseconds");
      if (error.empty()) options.faults.delayMs = static_cast<int>(number);
    } else if (option == "--split-pause-ms") {
      error = needs(ParseLong(value, 0, 60000, number), "milliseconds");
      if (error.empty()) options.faults.splitPauseMs = static_cast<int>(number);
    } else if (option == "--vanish-after") {
      error = needs(ParseLong(value, 1, 0x7FFFFFFF, number), "milliseconds");
      if (error.empty()) options.faults.vanishAfterMs = number;
    } else if (option == "--vanish-on") {
      error = needs(ParseLong(value, 0, 255, number), "a command byte 0 .. 255 (e.g. 0x63)");
      if (error.empty()) options.faults.vanishOnCommand = static_cast<int>(number);
    } else if (option == "--unanswered") {
      error = needs(ParseNumberList(value, 0, 255, options.faults.unanswered),
                    "command bytes 0 .. 255 separated by commas (e.g. 0x3C,0x3D)");
    } else if (option == "--write-update-file") {
      error = needs(value != nullptr && *value != '\0', "a path");
      if (error.empty()) options.updateFilePath = argv[i];
    } else if (option == "--link") {
      error = needs(value != nullptr && *value != '\0', "a path");
      if (error.empty()) options.linkPath = argv[i];
    } else {
      error = "unknown option '" + option + "' (see --help)";
    }
    if (!error.empty()) return error;
  }
  if (!options.password.empty() && !SimPassword::Pack(options.password, block)) {
    block.fill(0);
    return "a password has 1 to 10 characters: digits, Latin letters, '_' and '-'";
  }
  block.fill(0);
  for (int module : options.absent) {
    if (options.silent.count(module) != 0) return "module " + std::to_string(module) + " cannot be both absent and silent";
  }
  if (options.loaderModule > options.modules) return "--loader names a module beyond --modules";
  if (options.loaderModule > 0 && options.absent.count(options.loaderModule) != 0)
    return "an absent module cannot be in its loader";
  return {};
}

const char* SimHelpText() {
  return R"(Usage: kestrava-sim [OPTION]...
Simulates a modular uninterruptible power system on a pseudo-terminal. The first line
printed is the terminal's path; open it as the serial port. Runs until SIGINT, SIGTERM
or the control command "quit" (the end of standard input does not end it), and then
exits with status 0. Status 2: bad options; 1: the terminal, the link or the update
file could not be made.

The system:
  --modules N          inverter modules 1 .. N exist (0 .. 20; default 4)
  --absent LIST        these modules are out of the system (e.g. 3,5)
  --silent LIST        these modules are on the bus but do not answer
  --loader M           module M starts in its loader, answering at the update address
  --erase-ms MS        how long the loader erases a segment's region before it takes
                       the segment's records (default 2500)
  --no-bypass          no static bypass switch
  --three-phase        a three-phase controller (0xF9) with the system once per phase,
                       reached through the address shift; unshifted addresses other than
                       the controller's then get no answer
  --off-bus-module     a module off the control bus, at address 0x00
  --test-unit          the test unit at 0xFC
  --password TEXT      the control password (1 .. 10 of 0-9 a-z A-Z _ -); default none
  --password-file PATH the control password from the first line of PATH (not visible
                       in the process list, unlike --password)
  --system-number N    the number the system reports (0 .. 65535; default 1)
  --parameter-end N    older module firmware: the modules hold no parameter at index N
                       (0 .. 22) or above, and their reads end there with 0x3F
  --log-size N         entries each event log holds before the oldest go (8 .. 1700;
                       default 1000)
  --log-entries N      entries each log holds at the start: a history of the past days
                       ending with the unit's last event (0 .. 1700; default 60)
  --event-interval MS  each module, the bypass and the controller report an event of
                       their own about this often (default 60000; 0: never). Most are
                       plain operational events; now and then one begins a fault (an
                       overheated module is hot and trips, the load passes to the other
                       modules) or a state, which the unit's next event ends
  --no-drift           measurements do not wander; they follow only the outputs, the
                       load, the mains and the faults
  --battery-minutes M  without mains the modules run from a DC bus (float charge 54.0 V,
                       nominal 48 V) that falls under load to 38.0 V in M minutes
                       (0.05 .. 1440, default 10); below their InputLowStartLevel the
                       modules report fault 26, at their InputLowStopLevel they stop
                       their output (event 0x82); with mains the bus charges back at the
                       same rate and they start again after their InputLowStartDelay
  --seed N             seed of every random choice: the same seed gives the same units,
                       logs and sequence of events (default 1)
  --write-update-file PATH
                       write an update file that the modules' loader accepts (firmware
                       2.04, two segments) to PATH before starting, for trying an update

The line:
  --baud B             pace replies at B baud, 10 bits per byte (a pty ignores the baud;
                       default 0: not paced)
  --half-duplex        with --baud: a reply begins only once the request's own bytes
                       would have crossed the line at that rate, as on a two-wire bus
  --drop R             rate (0 .. 1) of replies not sent
  --corrupt R          rate of replies with one byte changed (their CRC fails)
  --delay R            rate of replies held back by --delay-ms; replies to later
                       requests wait behind a held one, as on a busy line
  --delay-ms MS        how long a delayed reply is held back (default 6000)
  --split R            rate of replies sent in 2 .. 4 pieces, --split-pause-ms apart
  --split-pause-ms MS  the pause between the pieces of a split reply (default 40)
  --foreign R          rate of replies sent with a foreign source address
  --noise R            rate of replies preceded by a few bytes of line noise
  --noise-sync         the noise carries a false sync byte 0xEF with a length byte
  --vanish-after MS    close the port MS after the start, as if it were unplugged; the
                       simulator runs on until it is ended
  --vanish-on CMD      close the port the same way when the first request with command
                       byte CMD (e.g. 0x3C) arrives, before it is answered
  --unanswered CMDS    requests with these command bytes (e.g. 0x3C,0x3D, the parameter
                       reads) get no reply at all, as from firmware that lacks them
  --link PATH          make PATH a symbolic link to the terminal (an existing symbolic
                       link to a terminal is replaced; anything else is left alone and
                       the simulator refuses to start); removed at the end
  --help, -h           this text
  --version            the simulator's version

Control commands, one per line on standard input, each answered "ok" or "error: <why>"
on standard output; empty lines and lines beginning with # are answered "ok" and do
nothing. A UNIT is 0 .. 20, bypass, test, system or controller; commands address the
phase chosen with "phase" (default 0, or 1 with --three-phase).
  silent UNIT            the unit stops answering (the system reports it not answering);
                         "silent system" makes every unit of the system silent at once
                         and "present system" brings them back
  absent UNIT            the unit leaves the system (reported absent)
  present UNIT           the unit answers again
  loader M               module M goes into its loader (answers at the update address)
  restart                the module in the loader starts again at its own address
  event UNIT CODE        the unit logs event CODE (0 .. 255, e.g. 0x05) and reports it as
                         its last; its faults and outputs stay as they are (see fault)
  fault UNIT N [on|off]  fault N (0 .. 63) begins (default) or ends; faults that trip a
                         module take its output off the system
  output M on|off        connect or disconnect a module's output (no password asked)
  button M on|off        press the module's on or off button (held 3 s; switches its
                         output and logs the manual switching)
  mains on|off           mains present or failed at the bypass (the system then runs
                         from its reserve: the DC bus discharges, see --battery-minutes)
  demand P|auto          the load draws P % (0 .. 200) of the rating of all modules
                         (10 kVA / 8 kW each); "auto" lets it wander again. A module
                         above 105 % reports overload, above 125 % it trips
  password [TEXT]        set the control password (as --password) in every phase;
                         without TEXT protection is off
  set UNIT READING V     pin a reading to V; "set UNIT READING auto" lets it drift again.
                         Modules: power apparent current load output-voltage frequency
                         input-voltage input-current temp1 temp2 (units of the status:
                         W, VA, 0.1 A, %, V, 0.1 Hz, 0.1 V, A, K, K). Bypass: switch
                         inverter-voltage inverter-frequency mains-voltage mains-frequency
                         output-voltage output-current power apparent temp (0 .. 2,
                         V, 0.1 Hz, V, 0.1 Hz, V, A, 0.1 kW, 0.1 kVA, K)
  rate FAULT R           change a line fault's rate R (0 .. 1): drop corrupt delay split
                         foreign noise
  phase P                address phase P (1 .. 3 with a three-phase controller, else 0)
  clearlog UNIT          the unit's event log is cleared (it then holds the cleared
                         marker); modules, the bypass and the controller keep logs
  logerror UNIT on|off   the unit's log memory reports read errors (data replies 0x6A)
  storefault UNIT on|off the unit's parameter memory fails to store (sets answered 0x43)
  refuseparams UNIT on|off  the unit refuses every parameter value (sets answered 0x44)
  loaderfault erase|program  the loader's next erase or programmed record fails
  show UNIT              "ok" followed by the unit's state in one line
  show                   "ok" followed by the replies sent and the faults injected so
                         far by kind (also printed on standard error at the end)
  quit                   end the simulator (also: exit)
)";
}

}  // namespace kestrava::sim
