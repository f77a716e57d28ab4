/*
 * Declares the options that subcommands share and turns their texts into settings in two steps.
 * While CLI11 parses, the callbacks only record that an option was given and its text;
 * LinkOptions::Check then judges those texts, so a bad value comes back as an error string.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include "cli/OptionParsing.h"
#include "monitor/CConnectionDialog.h"

namespace kestrava {

void AddTextOption(CLI::App& app, const std::string& name, OptionText* option, const std::string& valueName,
                   const std::string& description) {
  // Accepting zero values lets an option without its value reach the callback instead of failing
  // the parse. Of repeated options the last counts: `--phase 1 --phase 2` leaves "2".
  app.add_option_function<std::vector<std::string>>(
         name,
         [option](const std::vector<std::string>& values) {
           option->given = true;
           // An empty string counts as no value: `--port ""` leaves given true and hasValue false.
           option->hasValue = !values.empty() && !values.back().empty();
           option->text = values.empty() ? std::string() : values.back();
         },
         description)
      ->expected(0, 1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->allow_extra_args(false)
      ->type_name(valueName)
      ->trigger_on_parse();
}

void AddFlag(CLI::App& app, const std::string& name, bool* flag, const std::string& description) {
  app.add_flag(name, *flag, description);
}

void LinkOptions::AddTo(CLI::App& app) {
  AddTextOption(app, "--port", &portText_, "NAME", "the serial port (COMn means /dev/ttyS(n-1))");
  AddTextOption(app, "--baud", &baudText_, "B", "line speed: 1200, 2400, 4800 (default), 9600 or 19200");
  AddTextOption(app, "--timeout", &timeoutText_, "MS", "reply time-out in ms, 500 to 5000 (default 500)");
  AddTextOption(app, "--phase", &phaseText_, "N", "the phase of a three-phase system to talk to, 1 to 3 (0: none)");
  AddFlag(app, "--yes", &yes, "answer yes to every question the program asks");
}

// Stops at the first bad option; options not given leave their fields at the defaults.
bool LinkOptions::Check(std::string* error) {
  if (portText_.given && !ParsePort(portText_.text.c_str(), &port, error)) return false;
  if (baudText_.given && !ParseBaud(baudText_.text.c_str(), &baud)) return *error = kBaudError, false;
  if (timeoutText_.given) {
    // The number serves only the range check; the text itself is kept, because the connection
    // dialog takes its time-out as text.
    int ms = 0;
    if (!ParseInt(timeoutText_.text.c_str(), CConnectionDialog::kMinTimeoutMs, CConnectionDialog::kMaxTimeoutMs, &ms))
      return *error = "--timeout must be a number of milliseconds from 500 to 5000", false;
    timeout = timeoutText_.text;
  }
  if (phaseText_.given && !ParseInt(phaseText_.text.c_str(), 0, 3, &phase))
    return *error = "--phase must be 0, 1, 2 or 3", false;
  if (port.empty()) return *error = "--port is required", false;
  return true;
}

bool UnexpectedArgument(const CLI::App& app, std::string* error) {
  const std::vector<std::string> extras = app.remaining();
  if (extras.empty()) return false;
  // A lone `-` counts as an argument, `-x` as an option.
  const std::string& word = extras.front();
  *error = (word.size() > 1 && word[0] == '-' ? "unknown option '" : "unexpected argument '") + word + "'";
  return true;
}

}  // namespace kestrava
