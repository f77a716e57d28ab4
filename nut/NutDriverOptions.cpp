/*
 * Turns the command line and, with -a, one section of ups.conf into NutDriverSettings. The
 * arguments are scanned first and named values only collected; then the section is applied, then
 * the collected values, so the command line wins. Both sources go through ApplyValue, which checks
 * a value and stores it. ParseNutDriverOptions and ApplyValue return an error text, empty on
 * success, and a failure can leave the settings partly filled.
 */
#include "nut/NutDriverOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "monitor/CConnectionDialog.h"
#include "nut/UpsConf.h"

namespace kestrava {

namespace {

// Takes decimal text that ends with the number: "500ms" fails at the m. The range is checked on
// the long, before the cast to int could cut it, and value is left alone on failure.
bool ParseNumber(const std::string& text, long low, long high, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it, so an old error would be taken
  // for its own.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

// Compares the text itself, so "09600" is refused although it has the value 9600.
bool ParseBaud(const std::string& text, int& baud) {
  for (const char* rate : {"1200", "2400", "4800", "9600", "19200"}) {
    if (text == rate) return ParseNumber(text, 1200, 19200, baud);
  }
  return false;
}

// Keys of a ups.conf section that upsdrvctl, upsd or every NUT driver take; this driver
// accepts them and has nothing of its own to do with them (but user).
constexpr const char* kCommonKeys[] = {"driver",   "desc",      "sdorder",   "maxstartdelay", "synchronous",
                                       "group",    "pollinterval", "nolock", "ignorelb",      "debug_min",
                                       "chroot",   "allow_killpower", "maxretry", "retrydelay"};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string NotAVariable(const std::string& key) {
  return "Error: '" + key +
         "' is not a valid variable name for this driver.\n\n"
         "Look in the man page or call this driver with -h for a list of valid variable names and flags.";
}

// One named value, from the command line or ups.conf; `origin` names where it came from.
std::string ApplyValue(const std::string& key, const std::string& value, const std::string& origin,
                       NutDriverSettings& s) {
  // Keeps one entry per name: a repeated key replaces the value in its old place, so the last one
  // applied wins.
  const auto replace = [&](std::vector<std::pair<std::string, std::string>>& list, const std::string& name) {
    for (auto& entry : list) {
      if (entry.first != name) continue;
      entry.second = value;
      return;
    }
    list.emplace_back(name, value);
  };
  // "override." has 9 characters, so "override.ups.mfr" is stored as "ups.mfr", while the bare
  // prefix has no name and ends at NotAVariable.
  if (StartsWith(key, "override.") && key.size() > 9) {
    replace(s.overrides, key.substr(9));
  } else if (StartsWith(key, "default.") && key.size() > 8) {
    replace(s.defaults, key.substr(8));
  } else if (key == "user") {
    if (value.empty()) return origin + ": the user is empty";
    s.user = value;
  } else if (std::find(std::begin(kCommonKeys), std::end(kCommonKeys), key) != std::end(kCommonKeys)) {
    replace(s.otherKeys, key);
  } else if (key != "port" && key != "baud" && key != "timeout" && key != "phase") {
    return NotAVariable(key);
  } else if (key == "port") {
    if (value.empty()) return origin + ": the port is empty";
    s.port = value;
  } else if (key == "baud") {
    if (!ParseBaud(value, s.baud))
      return origin + ": baud must be 1200, 2400, 4800, 9600 or 19200, not '" + value + "'";
  } else if (key == "timeout") {
    // The text below spells out 500 and 5000, so it has to change together with the two constants.
    if (!ParseNumber(value, CConnectionDialog::kMinTimeoutMs, CConnectionDialog::kMaxTimeoutMs, s.timeoutMs))
      return origin + ": timeout must be a number of milliseconds from 500 to 5000, not '" + value + "'";
  } else if (key == "phase") {
    if (!ParseNumber(value, 0, 3, s.phase)) return origin + ": phase must be 0, 1, 2 or 3, not '" + value + "'";
  }
  return std::string();
}

}  // namespace

// The name becomes part of the socket's file name and picks the section of ups.conf. With no slash
// allowed it cannot add a folder to the path; a leading dot is refused as well, one further on is
// accepted.
bool IsValidUpsName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The rates, ranges and precedence stated here are enforced by ParseBaud, ApplyValue and the order
// of steps in ParseNutDriverOptions, so a change there needs one here.
std::string NutDriverUsage() {
  return "Usage: kestrava-nut -a UPSNAME [-D] [-u USER] [-x KEY=VALUE] [--port NAME] [--baud B]\n"
         "                          [--timeout MS] [--phase P]\n"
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
         "  -x KEY=VALUE     a setting as in ups.conf (port, baud, timeout, phase, override.NAME,\n"
         "                   default.NAME, ...); it wins over ups.conf\n"
         "  -k               refused: the driver never switches the system's output off\n"
         "  -V, --version    the driver's version\n"
         "  -h, --help       this text\n"
         "The socket lies in NUT_STATEPATH (default /run/nut). Messages go to standard error, and\n"
         "to syslog once the driver has gone to the background.\n"
         "SIGTERM or SIGINT end the driver: the socket is removed and the link closed in order.\n";
}

std::string ParseNutDriverOptions(int argc, const char* const* argv, const std::string& configFolder,
                                  const FileReader& read, NutDriverSettings& settings, NutDriverRequest& request) {
  request = NutDriverRequest::Run;
  std::string fromConf;   // -a
  std::string upsOption;  // --ups
  struct Given {
    std::string key, value, origin;
  };
  std::vector<Given> values;  // --port .. and -x, in order
  bool commandLineUser = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Advances the loop's own i, so the value is not scanned as an option. It takes whatever
    // follows, even text with a dash: "--port -D" gives the port "-D".
    const auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string value;
    if (option == "-h" || option == "--help") {
      request = NutDriverRequest::Help;
      // Returns before the checks on names and port, so help works without a UPS name; arguments
      // further on are not looked at.
      return std::string();
    } else if (option == "-V" || option == "--version") {
      request = NutDriverRequest::Version;
      return std::string();
    } else if (option == "-D" || option == "--foreground") {
      settings.foreground = true;
      if (option == "-D") ++settings.debug;
    } else if (option == "-k") {
      return "-k: this driver only reads the system's state and never switches it off";
    } else if (option == "-x") {
      if (!next(value)) return "-x needs KEY=VALUE";
      const size_t equals = value.find('=');
      if (equals == 0) return "-x needs KEY=VALUE, not '" + value + "'";
      // Without '=' equals is npos and substr gives the whole text, so "-x nolock" becomes a key
      // with an empty value. Only the first '=' splits: "default.a=b=c" gives "default.a" and
      // "b=c".
      const std::string key = value.substr(0, equals);
      values.push_back({key, equals == std::string::npos ? "" : value.substr(equals + 1), "-x " + key});
      commandLineUser = commandLineUser || value.substr(0, equals) == "user";
    } else if (option == "-a" || option == "--ups" || option == "-u") {
      commandLineUser = commandLineUser || option == "-u";
      // The chain of conditions below yields a string variable, not a copy, so the assignment
      // reaches the chosen one; a repeated option overwrites it.
      if (!next(value)) return option + " needs a name";
      (option == "-a" ? fromConf : option == "--ups" ? upsOption : settings.user) = value;
    } else if (option == "--port" || option == "--baud" || option == "--timeout" || option == "--phase") {
      if (!next(value)) return option + " needs a value";
      values.push_back({option.substr(2), value, option});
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
    // Set aside because a user key in the section would overwrite the name that -u has already
    // stored.
    const std::string user = settings.user;
    for (const auto& [key, value] : *section) {
      const std::string error = ApplyValue(key, value, path + " [" + fromConf + "]", settings);
      // A bad value in the section ends the start even if the command line would replace it.
      if (!error.empty()) return error;
    }
    if (commandLineUser) settings.user = user;  // -u wins over ups.conf
  }
  // Applied after the section: baud = 2400 there and --baud 9600 here give 9600. Among themselves
  // the later one wins.
  for (const Given& given : values) {
    const std::string error = ApplyValue(given.key, given.value, given.origin, settings);
    if (!error.empty()) return error;
  }
  // Checked last, as the port may come from either source.
  if (settings.port.empty()) {
    return fromConf.empty() ? "--port NAME is required with --ups" : "ups.conf [" + fromConf + "] names no port";
  }
  return std::string();
}

}  // namespace kestrava
