#pragma once
// How the subcommands declare their options with CLI11 so that every one reads and
// reports them alike: a value option given without its value, twice, or with a value
// out of range is reported by the subcommand in its own words. UI thread only.

#include <string>

namespace CLI {
class App;
}

namespace kestrava {

// An option given on the command line: whether it was given and its text (the last
// one when given more than once; empty when given without a value).
struct OptionText {
  bool given = false;
  bool hasValue = false;
  std::string text;
};

// Declares `--name VALUE` on `app` (VALUE shown as `valueName` in the help), filling
// `*option` when parsed; `*option` must outlive the parse.
void AddTextOption(CLI::App& app, const std::string& name, OptionText* option, const std::string& valueName,
                   const std::string& description);
// Declares the switch `--name`.
void AddFlag(CLI::App& app, const std::string& name, bool* flag, const std::string& description);

// The options that every subcommand talking to the system shares:
// --port NAME, --baud B, --timeout MS (500 .. 5000), --phase 0-3 and --yes.
struct LinkOptions {
  std::string port;
  int baud = 0;         // 0: the connection dialog's default
  std::string timeout;  // empty: the connection dialog's default
  int phase = 0;
  bool yes = false;

  // Declares the five options on `app`; this object must outlive the parse.
  void AddTo(CLI::App& app);
  // Takes the parsed texts; false with `*error` for a missing port or a bad value.
  bool Check(std::string* error);
  // --port was given (before Check: for a command that may run without a port).
  bool PortGiven() const { return portText_.given; }

 private:
  OptionText portText_, baudText_, timeoutText_, phaseText_;
};

// The first extra word CLI11 left unparsed as an error ("unknown option '--x'" or
// "unexpected argument 'x'"); false when there is none.
bool UnexpectedArgument(const CLI::App& app, std::string* error);

}  // namespace kestrava
