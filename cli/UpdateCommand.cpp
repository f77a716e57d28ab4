#include "cli/UpdateCommand.h"

#include <cstdio>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/Cp1251.h"
#include "app/Format.h"
#include "app/ModuleNames.h"
#include "app/StringTable.h"
#include "app/TextHelpers.h"
#include "access/CPasswordDialog.h"
#include "cli/CliOptions.h"
#include "cli/ConsolePrompt.h"
#include "cli/ConsoleSession.h"
#include "cli/ConsoleUpdateWindow.h"
#include "cli/OptionParsing.h"
#include "cli/PasswordInput.h"
#include "cli/TerminalText.h"
#include "monitor/CMainDialog.h"
#include "update/UpdateFile.h"

namespace kestrava {

namespace {

class UpdateCommand : public Subcommand {
 public:
  const char* Name() const override { return "update"; }
  const char* Usage() const override {
    return "update --port NAME --module N FILE [--password-file FILE] [--baud 1200|2400|4800|9600|19200] "
           "[--timeout 500-5000] [--phase 0-3] [--yes]";
  }
  const char* Summary() const override {
    return "load a firmware update file into module N (0 .. 24; 24: the module in its loader) and restart it";
  }

  void AddOptions(CLI::App& app) override {
    link_.AddTo(app);
    AddTextOption(app, "--module", &moduleText_, "N", "the module to update: 0 .. 23, or 24 for the module in its loader");
    password_.AddTo(app, "the control password, from the first line of FILE");
    // Each value option takes one word at most, so that the file's name after one of
    // them stays the file's and does not replace the option's value.
    for (CLI::Option* option : app.get_options()) option->allow_extra_args(false);
    app.add_option("FILE", file_, "the update file (.loa)");
  }

  bool CheckOptions(std::string* error) override {
    if (!link_.Check(error)) return false;
    if (!moduleText_.given) return *error = "--module is required", false;
    if (!ParseInt(moduleText_.text.c_str(), 0, kUpdateModule, &module_))
      return *error = "--module must be a module number from 0 to 24", false;
    if (file_.empty()) return *error = "the update file is required", false;
    return true;
  }

  int Run() override {
    // Every check of the file comes before the port is opened.
    UpdateFile file;
    if (const std::optional<StringId> failure = file.Load(file_)) {
      std::fprintf(stderr, "kestrava-cli update: %s: %s\n", TerminalText(file_).c_str(), Text(*failure).c_str());
      return 2;
    }
    // The description is the file's own text: it reaches the terminal made safe.
    const std::string confirmation =
        Format(IDS_UPDATE_CONFIRM, TerminalText(FromCp1251(file.Description()))).value_or("");
    file.Release();
    // A file's password is read before the question is asked and the port is opened,
    // and held once the link is up.
    std::string given, error;
    if (password_.FileGiven() && !password_.Read(given, false, std::string(), &error)) {
      std::fprintf(stderr, "kestrava-cli update: %s\n", error.c_str());
      return 2;
    }
    if (!link_.yes) {
      WipeText(given);
      ConsolePrompt prompt(false);
      prompt.Message(Text(IDS_UPDATE_TITLE), confirmation, PromptButtons::OkCancel, PromptIcon::Question);
      return ConsolePrompt::NotConfirmed(Name());
    }

    ConsoleSession session(link_);
    ConsoleUpdateWindow window(session, Name(), file_, confirmation);
    const int status = session.Connect(Name()) ? Update(session, window, given) : 1;
    WipeText(given);
    session.Exit();
    return status;
  }

 private:
  int Update(ConsoleSession& session, ConsoleUpdateWindow& window, std::string& password) {
    // The poll cycle's probes first find out whether the module and the update address
    // answer, so that no update starts while another module sits in its loader.
    if (!window.WaitForProbes(module_)) return 1;
    SupervisorCore& core = session.Core();
    if (!core.MainDialog().IsModulePresent(module_)) {
      std::fprintf(stderr, "kestrava-cli update: %s does not answer; nothing was sent\n",
                   ModuleName(module_, kNameFull).c_str());
      return 1;
    }
    CPasswordDialog& passwordWindow = core.PasswordWindow();
    if (!password.empty()) passwordWindow.SetHeldPassword(password);
    CFirmwareUpdateDialog& dialog = window.Dialog();
    dialog.OpenFor(module_);
    if (module_ == kUpdateModule) dialog.OnStartUpdate();
    if (!window.RunProcedure()) return Failed(window, "interrupted");
    if (passwordWindow.TimesRequired() > 0) {
      std::fprintf(stderr, "%s: %s\n", Text(IDS_PASSWORD_TITLE).c_str(), passwordWindow.PromptText().c_str());
      std::fprintf(stderr, "kestrava-cli update: the system wants the control password (--password-file FILE)\n");
      return 1;
    }
    if (!dialog.Succeeded()) return Failed(window, session.LinkLost() ? "the link closed" : "");

    // The module waits in its loader with the new firmware until it is restarted.
    dialog.OnRestart();
    if (!window.RunProcedure()) return Failed(window, "interrupted before the restart was confirmed");
    if (dialog.Module() != -1) {
      std::fprintf(stderr, "kestrava-cli update: the module did not confirm its restart\n");
      window.TellIfInLoader();
      return 1;
    }
    std::printf("the module restarted with its new firmware\n");  // the result, as restart gives its own
    return 0;
  }

  // An update that did not succeed: why (when the window's message did not say it), and
  // how to go on when the module was left in its loader.
  static int Failed(ConsoleUpdateWindow& window, const std::string& what) {
    if (!what.empty()) window.Broken(what);
    window.TellIfInLoader();
    return 1;
  }

  LinkOptions link_;
  PasswordInput password_{"--password-file", "control password"};
  OptionText moduleText_;
  int module_ = -1;
  std::string file_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeUpdateCommand() { return std::make_unique<UpdateCommand>(); }

}  // namespace kestrava
