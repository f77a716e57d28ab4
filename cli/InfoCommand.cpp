/*
 * Reads one unit's information through the module window's OnInformation action and prints the
 * text held by the information dialog. CheckOptions resolves the link settings and the unit first,
 * and Run passes both to RunModuleCommand with the printing callback.
 */
#include "cli/InfoCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/ModuleCommandRun.h"
#include "service/CModuleInfoDialog.h"

namespace kestrava {

namespace {

class InfoCommand : public Subcommand {
 public:
  const char* Name() const override { return "info"; }
  const char* Usage() const override {
    return "info --port NAME --module 0-20|bypass|controller [--baud B] [--timeout MS] [--phase 0-3]";
  }
  const char* Summary() const override { return "read and print a module's information"; }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N",
                  "inverter module 1 .. 20, bypass, controller (the three-phase controller) or 0 (off the bus)");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    // All three choices are on, so bypass and controller are accepted besides the numbers.
    return ParseModuleOption(moduleText_, ModuleChoice{true, true, true}, &module_, error);
  }

  int Run() override {
    return RunModuleCommand(Name(), link_, nullptr, module_, &CModuleControlDialog::OnInformation,
                            [](ConsoleSession& session) {
                              // A copy, so the edits below leave the dialog's own text alone.
                              std::string text = session.Core().ModuleInfo().CurrentText();
                              // Drops the \r of each \r\n pair: "a\r\nb" is found at 1 and becomes
                              // "a\nb". A \r with no \n after it stays.
                              for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
                              std::fputs(text.c_str(), stdout);
                              std::fflush(stdout);
                            });
  }

 private:
  LinkOptions link_;
  OptionText moduleText_;
  int module_ = -1;
};

}  // namespace

std::unique_ptr<Subcommand> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace kestrava
