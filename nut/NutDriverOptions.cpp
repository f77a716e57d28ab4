/*
 * Turns the command line and one section of ups.conf into driver settings, or into a message that
 * says what is wrong. The arguments are walked once; port, baud, timeout and phase are only
 * collected on the way and applied after the values from ups.conf, so the later write wins. Both
 * sources pass through ApplyValue, which applies the same limits and differs only in the origin it
 * names. An empty result means success, and after an error the settings may already be partly
 * changed.
 */
#include "nut/NutDriverOptions.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/CConnectionDialog.h"
#include "nut/UpsConf.h"

namespace kestrava {

namespace {

// Takes the text only when strtol has consumed it whole, so "4800x" fails at the x, and leaves
// `value` untouched on failure. Empty text is refused first, since strtol would give 0 for it,
// which is a legal phase.
bool ParseNumber(const std::string& text, long low, long high, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would make a good number
  // fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseBaud(const std::string& text, int& baud) {
  for (const char* rate : {"1200", "2400", "4800", "9600", "19200"}) {
    // Compared as text, so "04800" is refused although it reads as 4800.
    if (text == rate) return ParseNumber(text, 1200, 19200, baud);
  }
  return false;
}

// One named value, from the command line or ups.conf; `origin` names where it came from.
std::string ApplyValue(const std::string& key, const std::string& value, const std::string& origin,
                       NutDriverSettings& s) {
  if (key == "port") {
    if (value.empty()) return origin + ": the port is empty";
    s.port = value;
  } else if (key == "baud") {
    if (!ParseBaud(value, s.baud))
      return origin + ": baud must be 1200, 2400, 4800, 9600 or 19200, not '" + value + "'";
  } else if (key == "timeout") {
    // The limits come from the dialog's constants but the message spells them out, so both must
    // change together.
    if (!ParseNumber(value, CConnectionDialog::kMinTimeoutMs, CConnectionDialog::kMaxTimeoutMs, s.timeoutMs))
      return origin + ": timeout must be a number of milliseconds from 500 to 5000, not '" + value + "'";
  } else if (key == "phase") {
    if (!ParseNumber(value, 0, 3, s.phase)) return origin + ": phase must be 0, 1, 2 or 3, not '" + value + "'";
  }
  return std::string();
}

}  // namespace

bool IsValidUpsName(const std::string& name) {
  // The name becomes part of a file name: as no '/' passes, it cannot lead into another folder.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string NutDriverUsage() {
  return "Usage: kestrava-nut -a UPSNAME [-D] [-u USER] [--port NAME] [--baud B] [--timeout MS] [--phase P]\n"
         "       kestrava-nut --ups UPSNAME --port NAME [--baud B] [--timeout MS] [--phase P] [-D] [-u USER]\n"
         "A Network UPS Tools driver: polls the power system on the serial port NAME (read-only) and\n"
         "serves its state to upsd on the socket STATEPATH/kestrava-nut-UPSNAME.\n"
         "  -a UPSNAME       take port, baud, timeout and phase from the [UPSNAME] section of\n"
         "                   ups.conf (in NUT_CONFPATH, default /etc/nut)\n"
         "  --ups UPSNAME    the UPS name without ups.conf (then --port is required)\n"
         "  --port NAME      the serial port (COM1 .. COMn mean /dev/ttyS0 ..)\n"
         "  --baud B         1200, 2400, 4800 (default), 9600 or 19200\n"
         "  --timeout MS     the reply time-out, 500 .. 5000 ms (default 500)\n"
         "  --phase P        the phase of a three-phase system to talk to, 0 .. 3 (default 0)\n"
         "  -D, --foreground stay in the foreground (each -D also logs more)\n"
         "  -u USER          the user to run as when started as root (default nut)\n"
         "  -V, --version    the driver's version\n"
         "  -h, --help       this text\n"
         "The socket lies in NUT_STATEPATH (default /run/nut). Messages go to standard error.\n"
         "SIGTERM or SIGINT end the driver: the socket is removed and the link closed in order.\n";
}

std::string ParseNutDriverOptions(int argc, const char* const* argv, const std::string& configFolder,
                                  const FileReader& read, NutDriverSettings& settings, NutDriverRequest& request) {
  request = NutDriverRequest::Run;
  std::string fromConf;   // -a
  std::string upsOption;  // --ups
  std::vector<std::pair<std::string, std::string>> values;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Moves i past the value, so the loop does not take it for an option; in "--port -D" the port
    // is "-D".
    const auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string value;
    if (option == "-h" || option == "--help") {
      // Ends the parse at once: later arguments are not looked at and no UPS name is needed.
      request = NutDriverRequest::Help;
      return std::string();
    } else if (option == "-V" || option == "--version") {
      request = NutDriverRequest::Version;
      return std::string();
    } else if (option == "-D" || option == "--foreground") {
      settings.foreground = true;
      // Counts up, so "-D -D" adds 2 to the debug level, while --foreground leaves the level
      // alone.
      if (option == "-D") ++settings.debug;
    } else if (option == "-k") {
      return "-k: this driver only reads the system's state and never switches it off";
    } else if (option == "-a" || option == "--ups" || option == "-u") {
      if (!next(value)) return option + " needs a name";
      (option == "-a" ? fromConf : option == "--ups" ? upsOption : settings.user) = value;
    } else if (option == "--port" || option == "--baud" || option == "--timeout" || option == "--phase") {
      if (!next(value)) return option + " needs a value";
      // Dropping the two dashes gives the key that ups.conf uses: "--baud" becomes "baud".
      values.emplace_back(option.substr(2), value);
    } else {
      return "unknown option '" + option + "' (see --help)";
    }
  }
  if (!fromConf.empty() && !upsOption.empty()) return "give either -a UPSNAME or --ups UPSNAME, not both";
  settings.upsName = fromConf.empty() ? upsOption : fromConf;
  if (settings.upsName.empty()) return "-a UPSNAME or --ups UPSNAME is required (see --help)";
  if (!IsValidUpsName(settings.upsName))
    return "'" + settings.upsName + "' is not a UPS name (1 .. 64 of A-Z a-z 0-9 . _ -)";

  if (!fromConf.empty()) {
    const std::string path = configFolder + "/ups.conf";
    const std::optional<std::string> text = read(path);
    if (!text) return "cannot read " + path;
    const std::optional<UpsSection> section = FindUpsSection(*text, fromConf);
    if (!section) return path + " has no section [" + fromConf + "]";
    for (const char* key : {"port", "baud", "timeout", "phase"}) {
      const auto found = section->find(key);
      // A key missing from the section keeps the value the caller passed in.
      if (found == section->end()) continue;
      const std::string error = ApplyValue(key, found->second, path + " [" + fromConf + "]", settings);
      if (!error.empty()) return error;
    }
  }
  // Applied in the order given, so the last of "--baud 2400 --baud 9600" wins. A bad value in
  // ups.conf has already ended the parse by now, even if an option would replace it.
  for (const auto& [key, value] : values) {
    const std::string error = ApplyValue(key, value, "--" + key, settings);
    if (!error.empty()) return error;
  }
  // Checked last because either source may have supplied the port.
  if (settings.port.empty()) {
    return fromConf.empty() ? "--port NAME is required with --ups" : "ups.conf [" + fromConf + "] names no port";
  }
  return std::string();
}

}  // namespace kestrava
