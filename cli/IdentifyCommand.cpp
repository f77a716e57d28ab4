/*
 * Asks one module to identify itself, by handing the module window's OnIdentify action to
 * RunModuleCommand together with a callback that prints a confirmation line. CheckOptions has to
 * succeed before Run, because it fills in the link settings and the module number that Run passes
 * on. The result of RunModuleCommand becomes the exit status.
 */
#include "cli/IdentifyCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/ModuleNames.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/ModuleCommandRun.h"

namespace kestrava {

namespace {

class IdentifyCommand : public Subcommand {
 public:
  const char* Name() const override { return "identify"; }
  const char* Usage() const override {
    return "identify --port NAME --module 0-20 [--baud B] [--timeout MS] [--phase 0-3]";
  }
  const char* Summary() const override { return "make a module identify itself"; }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N", "inverter module 1 .. 20, or 0 (off the bus)");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    // The choice matches the usage text: 0 to 20, with neither bypass nor controller.
    return ParseModuleOption(moduleText_, ModuleChoice{true, false, false}, &module_, error);
  }

  int Run() override {
    return RunModuleCommand(Name(), link_, nullptr, module_, &CModuleControlDialog::OnIdentify,
                            [&](ConsoleSession&) {
                              std::printf("%s: identifying itself\n", ModuleName(module_, kNameFull).c_str());
                              std::fflush(stdout);
                            });
  }

 private:
  LinkOptions link_;
  OptionText moduleText_;
  // -1 lies outside the accepted units, so it marks that no module has been chosen yet.
  int module_ = -1;
};

}  // namespace

std::unique_ptr<Subcommand> MakeIdentifyCommand() { return std::make_unique<IdentifyCommand>(); }

}  // namespace kestrava
