/*
 * Reads the argument list once from left to right into a CommandLine and stops at the first
 * argument it cannot accept. Message texts come from the string table through Format, with the
 * program name filled in.
 */
#include "ui/CommandLine.h"

#include "app/Format.h"
#include "app/StringTable.h"

namespace kestrava {

namespace {

constexpr std::string_view kPortOption = "--port";
constexpr std::string_view kPortPrefix = "--port=";
constexpr std::string_view kConnectOption = "--connect";

}  // namespace

std::string UsageText(const std::string& program) { return Format(IDS_CMDLINE_USAGE, program).value_or(""); }

std::string ParseCommandLine(const std::string& program, const std::vector<std::string>& arguments,
                             CommandLine& line) {
  // Starting from a fresh value matters because the duplicate check below reads portName, so a
  // name left by an earlier call would count as a first `--port`.
  line = CommandLine{};
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string> port;
    if (argument == "--help" || argument == "-h") {
      line.help = true;
      continue;
    }
    if (argument == "--version") {
      line.version = true;
      continue;
    }
    if (argument == kConnectOption) {
      line.connect = true;
      continue;
    }
    if (argument == kPortOption) {
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again: `--port --help` gives the port name "--help".
      if (i + 1 < arguments.size()) port = arguments[++i];
      if (!port || port->empty()) return Format(IDS_CMDLINE_PORT_MISSING, program).value_or("");
    } else if (argument.starts_with(kPortPrefix)) {
      port = argument.substr(kPortPrefix.size());
      if (port->empty()) return Format(IDS_CMDLINE_PORT_MISSING, program).value_or("");
    } else {
      return Format(IDS_CMDLINE_UNKNOWN, program, argument).value_or("");
    }
    // Both spellings meet here with a non-empty name, so `--port a --port=b` is refused, while a
    // repeated switch such as `--connect` just sets its flag again.
    if (line.portName) return Format(IDS_CMDLINE_PORT_TWICE, program).value_or("");
    line.portName = std::move(port);
  }
  return {};
}

}  // namespace kestrava
