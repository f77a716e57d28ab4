#pragma once
// The desktop program's command line: one optional `--port NAME` (or `--port=NAME`)
// that only replaces the connection dialog's default port name, `--connect`, which
// connects with the dialog's settings once the program has started, `--help` and
// `--version`.
// Pure functions, thread-safe.

#include <optional>
#include <string>
#include <vector>

namespace kestrava {

struct CommandLine {
  std::optional<std::string> portName;
  bool connect = false;
  bool help = false;
  bool version = false;  // --version
};

// Parses the arguments after the program name into `line`. Returns an empty text on
// success, otherwise the message for standard error (`line` is then unusable).
std::string ParseCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                             CommandLine& line);

// The usage text for --help and after a bad argument.
std::string UsageText(const std::string& program);

}  // namespace kestrava
