#pragma once
// The driver's settings from its command line and, with -a, from the [UPSNAME] section
// of ups.conf, as upsdrvctl starts drivers. Values on the command line win over those
// in ups.conf. Pure functions, thread-safe.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrava {

struct NutDriverSettings {
  std::string upsName;
  std::string port;
  int baud = 0;       // 0: the connection dialog's default
  int timeoutMs = 0;  // 0: the connection dialog's default
  int phase = 0;      // the phase of a three-phase system; 0 none
  bool foreground = false;
  int debug = 0;      // how many -D
  std::string user;   // -u (or user in ups.conf): the user to run as when started as root
  // Further keys of the ups.conf section that NUT's programs use (desc, sdorder, ...), as
  // given; the driver reports them with the options in force as driver.parameter.*.
  std::vector<std::pair<std::string, std::string>> otherKeys;
  // override.NAME replaces the driver's value of NAME; default.NAME stands in while the
  // driver has none.
  std::vector<std::pair<std::string, std::string>> overrides;
  std::vector<std::pair<std::string, std::string>> defaults;
};

// Reads a whole file; nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

enum class NutDriverRequest { Run, Help, Version };

// Parses the arguments (argv[0] is the program) into `settings`; -a reads
// `configFolder`/ups.conf through `read`; -x KEY=VALUE sets a key as ups.conf would and
// wins over it. Returns the message for bad arguments or a bad ups.conf (a key this
// driver does not know stops it, as NUT's drivers do), empty when they are good;
// `request` says what was asked for.
std::string ParseNutDriverOptions(int argc, const char* const* argv, const std::string& configFolder,
                                  const FileReader& read, NutDriverSettings& settings, NutDriverRequest& request);

// The usage text for --help.
std::string NutDriverUsage();

// True when `name` is usable as a UPS name (it becomes part of the socket's file name):
// 1 .. 64 of A-Z a-z 0-9 . _ -, not starting with a dot.
bool IsValidUpsName(const std::string& name);

}  // namespace kestrava
