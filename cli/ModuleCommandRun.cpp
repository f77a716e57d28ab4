#include "cli/ModuleCommandRun.h"

#include <cstdio>

#include "access/CPasswordDialog.h"
#include "cli/CliOptions.h"
#include "cli/ConsolePrompt.h"
#include "cli/ConsoleSession.h"
#include "cli/OptionParsing.h"
#include "cli/PasswordInput.h"
#include "app/TextHelpers.h"
#include "link/LinkEngine.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

namespace {

using Outcome = CModuleControlDialog::Outcome;

constexpr uint32_t kCyclesToKnowOutputs = 3;

// Runs the pressed command until it has ended; false when the link closed or the user
// interrupted first.
bool RunOnce(ConsoleSession& session, int module, void (CModuleControlDialog::*button)()) {
  CModuleControlDialog& control = session.Core().ModuleControl();
  control.OpenFor(module);
  (control.*button)();
  return session.RunUntil([&] { return control.Step() == CommandStep::Idle; });
}

// The interrupt signal is taken on the queue, which does not run while a password is
// read from the terminal: an interrupt that ended the prompt reaches the session here.
bool InterruptedMeanwhile(ConsoleSession& session) {
  session.Core().Queue().Drain();
  return session.Interrupted();
}

}  // namespace

bool ParseModuleOption(const OptionText& option, const ModuleChoice& choice, int* module, std::string* error) {
  if (!option.given) return *error = "--module is required", false;
  const std::string& text = option.text;
  if (choice.bypass && text == "bypass") return *module = kBypassModule, true;
  if (choice.controller && text == "controller") return *module = kThreePhaseModule, true;
  if (ParseInt(text.c_str(), choice.offBus ? kModuleOffBus : kFirstInverter, kLastInverter, module)) return true;
  *error = std::string("--module must be ") + (choice.offBus ? "0 (off the control bus) or " : "") +
           "an inverter module 1 .. 20" + (choice.bypass ? ", bypass" : "") + (choice.controller ? " or controller" : "");
  return false;
}

int RunModuleCommand(const char* name, const LinkOptions& link, PasswordInput* password, int module,
                     void (CModuleControlDialog::*button)(), const std::function<void(ConsoleSession&)>& confirmed,
                     const std::function<void(ConsoleSession&)>& prepare) {
  // A file's password is read before the link opens, so that a bad file ends the command
  // at once, and held once the link is up (the program forgets it while the link is not).
  std::string given, error;
  if (password != nullptr && password->FileGiven() && !password->Read(given, false, std::string(), &error)) {
    std::fprintf(stderr, "kestrava-cli %s: %s\n", name, error.c_str());
    return 2;
  }
  ConsoleSession session(link);
  CPasswordDialog& window = session.Core().PasswordWindow();
  if (prepare) prepare(session);
  if (!session.Connect(name)) {
    WipeText(given);
    return 1;
  }
  // Statuses are polled from the second cycle on; by the third the main window knows
  // whether some output is connected.
  CMainDialog& main = session.Core().MainDialog();
  if (!session.RunUntil([&] { return main.AnyOutputConnected() || session.CompletedCycles() >= kCyclesToKnowOutputs; })) {
    WipeText(given);
    std::fprintf(stderr, "kestrava-cli %s: the link did not come up (%s)\n", name,
                 session.Core().Engine().GetStateText().c_str());
    return 1;
  }
  if (!given.empty()) window.SetHeldPassword(given);
  CModuleControlDialog& control = session.Core().ModuleControl();
  bool ended = RunOnce(session, module, button);
  if (ended && control.LastOutcome() == Outcome::PasswordRequired) {
    std::fprintf(stderr, "%s: %s\n", control.Title().c_str(), window.PromptText().c_str());
    const bool typed = password != nullptr && !password->FileGiven() && PasswordInput::CanAsk() &&
                       password->ReadInto(window, true, "Пароль: ", &error, &session.Interrupts());
    if (!InterruptedMeanwhile(session) && typed) {
      ended = RunOnce(session, module, button);
      if (ended && control.LastOutcome() == Outcome::PasswordRequired)
        std::fprintf(stderr, "%s: %s\n", control.Title().c_str(), window.PromptText().c_str());
    }
  }
  int status = 1;
  if (ended && control.LastOutcome() == Outcome::Confirmed) {
    confirmed(session);
    status = 0;
  } else if (session.Interrupted()) {
    std::fprintf(stderr, "kestrava-cli %s: interrupted\n", name);
  } else if (!ended || session.LinkLost()) {
    std::fprintf(stderr, "kestrava-cli %s: the link closed before the command ended (%s)\n", name,
                 session.Core().Engine().GetStateText().c_str());
  } else if (session.Prompt().Declined()) {
    status = ConsolePrompt::NotConfirmed(name);  // the window's question: nothing was sent
  }
  session.Exit();
  return status;
}

}  // namespace kestrava
