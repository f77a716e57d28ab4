#pragma once
// What the module service subcommands (info, output, identify) share: the --module
// value, and one command of the module control window run on a console session as a
// user would run it from the main window. UI thread only.

#include <functional>
#include <string>

#include "service/CModuleControlDialog.h"

namespace kestrava {

class ConsoleSession;
class PasswordInput;
struct LinkOptions;
struct OptionText;

// Which units a subcommand's --module takes.
struct ModuleChoice {
  bool offBus = true;      // 0, the module off the control bus
  bool bypass = false;     // "bypass" (21)
  bool controller = false; // "controller" (22)
};

// The unit the --module option names: 0 .. 20, "bypass" or "controller" as `choice`
// allows. False with `*error` set when it is missing or names another.
bool ParseModuleOption(const OptionText& option, const ModuleChoice& choice, int* module, std::string* error);

// Connects, lets the poll cycle run until the main window knows whether some output is
// connected, opens the module control window for `module` and presses `button`, then
// handles the queue until the command has ended. `password` (null for commands that
// carry none) gives the held password. When the system wants the password and none was
// given in a file, the demand is printed; at a terminal the password is
// then typed (without echo) and the command repeated once. `confirmed` runs when the
// system confirmed. Returns the exit status: 0 confirmed, 1 not (refused, no password,
// no link, interrupted), 2 when the window's question was answered Cancel for want of
// --yes and nothing was sent; the reason is printed on standard error. An
// interrupt at the password prompt ends the command before it is sent again. `prepare`,
// when given, runs on the new session before it connects.
int RunModuleCommand(const char* name, const LinkOptions& link, PasswordInput* password, int module,
                     void (CModuleControlDialog::*button)(), const std::function<void(ConsoleSession&)>& confirmed,
                     const std::function<void(ConsoleSession&)>& prepare = {});

}  // namespace kestrava
