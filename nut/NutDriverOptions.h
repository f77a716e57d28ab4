#pragma once
// The driver's settings from its command line and, with -a, from the [UPSNAME] section
// of ups.conf, as upsdrvctl starts drivers. Values on the command line win over those
// in ups.conf. Pure functions, thread-safe.

#include <functional>
#include <optional>
#include <string>

namespace kestrava {

struct NutDriverSettings {
  std::string upsName;
  std::string port;
  int baud = 0;       // 0: the connection dialog's default
  int timeoutMs = 0;  // 0: the connection dialog's default
  int phase = 0;      // the phase of a three-phase system; 0 none
  bool foreground = false;
  int debug = 0;      // how many -D
  std::string user;   // -u: the user to run as when started as root
};

// Reads a whole file; nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

enum class NutDriverRequest { Run, Help, Version };

// Parses the arguments (argv[0] is the program) into `settings`; -a reads
// `configFolder`/ups.conf through `read`. Returns the message for bad arguments or a
// bad ups.conf, empty when they are good; `request` says what was asked for.
std::string ParseNutDriverOptions(int argc, const char* const* argv, const std::string& configFolder,
                                  const FileReader& read, NutDriverSettings& settings, NutDriverRequest& request);

// The usage text for --help.
std::string NutDriverUsage();

// True when `name` is usable as a UPS name (it becomes part of the socket's file name):
// 1 .. 64 of A-Z a-z 0-9 . _ -, not starting with a dot.
bool IsValidUpsName(const std::string& name);

}  // namespace kestrava
