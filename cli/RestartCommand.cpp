#include "cli/RestartCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/ModuleNames.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/ConsoleUpdateWindow.h"
#include "monitor/CMainDialog.h"

namespace kestrava {

namespace {

class RestartCommand : public Subcommand {
 public:
  const char* Name() const override { return "restart"; }
  const char* Usage() const override {
    return "restart --port NAME --module 24 [--baud B] [--timeout MS] [--phase 0-3]";
  }
  const char* Summary() const override {
    return "restart the module that sits in its loader (update address 24) into its firmware";
  }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "24", "the update address, 24: the module in its loader");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    if (!moduleText_.given) return *error = "--module 24 is required", false;
    // Only a module in its loader takes the restart; the option names it so that the
    // command line says which module is meant.
    if (moduleText_.text != "24") return *error = "--module must be 24, the module in its loader", false;
    return true;
  }

  int Run() override {
    ConsoleSession session(link_);
    ConsoleUpdateWindow window(session, Name(), std::string(), std::string());
    const int status = session.Connect(Name()) ? Restart(session, window) : 1;
    session.Exit();
    return status;
  }

 private:
  int Restart(ConsoleSession& session, ConsoleUpdateWindow& window) {
    if (!window.WaitForProbes(kUpdateModule)) return 1;
    if (!session.Core().MainDialog().IsModulePresent(kUpdateModule)) {
      std::fprintf(stderr, "kestrava-cli restart: no module answers at the update address 24; nothing was sent\n");
      return 1;
    }
    CFirmwareUpdateDialog& dialog = window.Dialog();
    dialog.OpenFor(kUpdateModule);
    dialog.OnRestart();
    if (!window.RunProcedure()) return window.Broken("interrupted before the restart was confirmed");
    if (dialog.Module() != -1) {
      if (session.LinkLost()) return window.Broken("the link closed");
      std::fprintf(stderr, "kestrava-cli restart: the module did not confirm its restart; it waits in its loader\n");
      return 1;
    }
    // The command's result, on standard output.
    std::printf("the module restarted\n");
    std::fflush(stdout);
    return 0;
  }

  LinkOptions link_;
  OptionText moduleText_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeRestartCommand() { return std::make_unique<RestartCommand>(); }

}  // namespace kestrava
