/*
 * Reduces the command line to one module number and one button of the module control window, and
 * leaves the connection, the password and the question to RunModuleCommand. CheckOptions has to
 * succeed before Run, because it is what fills module_. With --all that number is kSystemModule,
 * so a single inverter and the whole system take the same path. The result line is printed only
 * from the confirmed callback.
 */
#include "cli/OutputCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/ModuleNames.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/ModuleCommandRun.h"
#include "cli/PasswordInput.h"

namespace kestrava {

namespace {

class OutputCommand : public Subcommand {
 public:
  const char* Name() const override { return "output"; }
  const char* Usage() const override {
    return "output connect|disconnect --port NAME (--module 1-20 | --all) [--password-file FILE] [--yes] "
           "[--baud B] [--timeout MS] [--phase 0-3]";
  }
  const char* Summary() const override { return "connect or disconnect the output of one inverter or of all"; }

  void AddOptions(CLI::App& app) override {
    app.add_option("action", action_, "connect or disconnect");
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N", "the inverter module 1 .. 20");
    AddFlag(app, "--all", &all_, "every inverter module, through the system");
    password_.AddTo(app, "the control password, from the first line of FILE");
  }

  bool CheckOptions(std::string* error) override {
    if (action_ != "connect" && action_ != "disconnect") return *error = "say connect or disconnect", false;
    if (!link_.Check(error)) return false;
    // Equal values mean both or neither were given: --module 3 with --all compares true with true
    // and is refused, as is false with false.
    if (moduleText_.given == all_) return *error = "give either --module N or --all", false;
    if (all_) return module_ = kSystemModule, true;
    return ParseModuleOption(moduleText_, ModuleChoice{false, false, false}, &module_, error);
  }

  int Run() override {
    const bool connect = action_ == "connect";
    // The callback captures connect by reference; that holds because RunModuleCommand calls it
    // before it returns and does not keep it.
    return RunModuleCommand(Name(), link_, &password_, module_,
                            connect ? &CModuleControlDialog::OnConnectOutput : &CModuleControlDialog::OnDisconnectOutput,
                            [&](ConsoleSession&) {
                              std::printf("%s: output %s\n", ModuleName(module_, kNameFull).c_str(),
                                          connect ? "connected" : "disconnected");
                              std::fflush(stdout);
                            });
  }

 private:
  std::string action_;
  LinkOptions link_;
  OptionText moduleText_;
  bool all_ = false;
  int module_ = -1;
  PasswordInput password_{"--password-file", "control password"};
};

}  // namespace

std::unique_ptr<Subcommand> MakeOutputCommand() { return std::make_unique<OutputCommand>(); }

}  // namespace kestrava
