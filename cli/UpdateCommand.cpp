#include "cli/UpdateCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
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
#include "cli/ConsoleSession.h"
#include "cli/OptionParsing.h"
#include "cli/PasswordInput.h"
#include "monitor/CMainDialog.h"
#include "monitor/ModuleState.h"
#include "monitor/PollCycle.h"
#include "update/CFirmwareUpdateDialog.h"
#include "update/FirmwareUpdateView.h"
#include "update/UpdateFile.h"

namespace kestrava {

namespace {

constexpr int kBarWidth = 30;
// Poll cycles within which the probes have reached every address.
constexpr uint32_t kMaxProbeCycles = 30;
// How long a cancelled or broken-off procedure may take to reach its end.
constexpr auto kEndWait = std::chrono::seconds(60);

// The update window on a console: a progress bar on standard error while programming,
// redrawn in place on a terminal, one line per 10 % otherwise.
class ConsoleUpdateView : public FirmwareUpdateView {
 public:
  explicit ConsoleUpdateView(const CFirmwareUpdateDialog& dialog)
      : dialog_(dialog), terminal_(isatty(STDERR_FILENO) == 1) {}

  void SetTitle(const std::string&) override {}
  void SetControlText(UpdateControl, const std::string&) override {}
  void EnableControl(UpdateControl, bool) override {}
  void SetProgressRange(int maximum) override {
    maximum_ = maximum;
    lastTenth_ = -1;
  }
  void SetProgress(int value) override {
    const UpdateState state = dialog_.State();
    if (maximum_ <= 0 || value <= 0 || (state != UpdateState::Program && state != UpdateState::Erasing)) return;
    const int percent = static_cast<int>(static_cast<long long>(value) * 100 / maximum_);
    const std::string line = Line(percent);
    if (terminal_) {
      std::fprintf(stderr, "\r%s", line.c_str());
      open_ = true;
    } else if (percent / 10 > lastTenth_) {
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }
  void ShowRestored() override {}
  void HideWindow() override {}

  // Ends a bar drawn in place, so that what follows starts on a line of its own.
  void EndLine() {
    if (!open_) return;
    std::fputc('\n', stderr);
    open_ = false;
  }

 private:
  std::string Line(int percent) const {
    const int filled = percent * kBarWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.') +
           "] " + std::to_string(percent) + " %  " + std::to_string(dialog_.RecordsTaken()) + "/" +
           std::to_string(dialog_.File().RecordCount()) + " records";
  }

  const CFirmwareUpdateDialog& dialog_;
  const bool terminal_;
  int maximum_ = 0;
  int lastTenth_ = -1;
  bool open_ = false;
};

// The console prompt for the update procedure: the file dialog chooses the file named on
// the command line; message boxes go to the console prompt after the progress line.
class UpdatePrompt : public Prompt {
 public:
  UpdatePrompt(Prompt& console, std::string file, std::function<void()> beforeMessage)
      : console_(console), file_(std::move(file)), beforeMessage_(std::move(beforeMessage)) {}

  PromptAnswer Message(const std::string& caption, const std::string& text, PromptButtons buttons,
                       PromptIcon icon) override {
    if (beforeMessage_) beforeMessage_();
    return console_.Message(caption, text, buttons, icon);
  }
  std::optional<std::string> OpenFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return file_;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

 private:
  Prompt& console_;
  std::string file_;
  std::function<void()> beforeMessage_;
};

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
      std::fprintf(stderr, "kestrava-cli update: %s: %s\n", file_.c_str(), Text(*failure).c_str());
      return 2;
    }
    const std::string caption = Text(IDS_UPDATE_TITLE);
    if (!link_.yes) {
      ConsolePrompt prompt(false);
      prompt.Message(caption, Format(IDS_UPDATE_CONFIRM, FromCp1251(file.Description())).value_or(""),
                     PromptButtons::OkCancel, PromptIcon::Question);
      std::fprintf(stderr, "kestrava-cli update: not confirmed; nothing was sent (--yes updates the module)\n");
      return 2;
    }
    file.Release();
    // A file's password is read before the port is opened and held once the link is up.
    std::string given, error;
    if (password_.FileGiven() && !password_.Read(given, false, std::string(), &error)) {
      std::fprintf(stderr, "kestrava-cli update: %s\n", error.c_str());
      return 2;
    }

    ConsoleSession session(link_);
    const int status = Connected(session, given);
    WipeText(given);
    session.Exit();
    return status;
  }

 private:
  int Connected(ConsoleSession& session, std::string& password) {
    if (!session.Connect(Name())) return 1;
    SupervisorCore& core = session.Core();
    ConsoleUpdateView* viewPointer = nullptr;
    UpdatePrompt prompt(session.Prompt(), file_, [&viewPointer] {
      if (viewPointer != nullptr) viewPointer->EndLine();
    });
    CFirmwareUpdateDialog dialog(core.Queue(), core.Engine(), core.Settings(), core.MainDialog(), core.Password(),
                                 prompt);
    ConsoleUpdateView view(dialog);
    viewPointer = &view;
    dialog.OnInitDialog(view);

    return Update(session, dialog, view, password);
  }

  int Update(ConsoleSession& session, CFirmwareUpdateDialog& dialog, ConsoleUpdateView& view, std::string& password) {
    SupervisorCore& core = session.Core();
    // The poll cycle's probes first find out whether the module and the update address
    // answer, so that no update starts while another module sits in its loader.
    const PollCycle& cycle = core.MainDialog().Cycle();
    const auto decided = [&](int unit) { return cycle.State(unit) != ModuleState::Unconfirmed; };
    session.RunUntil([&] {
      return session.CompletedCycles() >= kMaxProbeCycles ||
             (session.CompletedCycles() >= 1 && decided(kUpdateModule) && decided(module_));
    });
    if (!session.Connected() || session.Interrupted() || session.CompletedCycles() == 0)
      return Broken(session, "the link did not come up");
    if (!core.MainDialog().IsModulePresent(module_)) {
      std::fprintf(stderr, "kestrava-cli update: %s does not answer; nothing was sent\n",
                   ModuleName(module_, kNameFull).c_str());
      return 1;
    }
    CPasswordDialog& window = core.PasswordWindow();
    if (!password.empty()) window.SetHeldPassword(password);
    dialog.OpenFor(module_);
    if (module_ == kUpdateModule) dialog.OnStartUpdate();
    if (!RunProcedure(session, dialog)) return Broken(session, "interrupted");
    view.EndLine();
    if (window.TimesRequired() > 0) {
      std::fprintf(stderr, "%s: %s\n", Text(IDS_PASSWORD_TITLE).c_str(), window.PromptText().c_str());
      std::fprintf(stderr, "kestrava-cli update: the system wants the control password (--password-file FILE)\n");
      return 1;
    }
    if (!dialog.Succeeded()) return session.LinkLost() ? Broken(session, "the link closed") : 1;

    // The module waits in its loader with the new firmware until it is restarted.
    dialog.OnRestart();
    if (!RunProcedure(session, dialog)) return Broken(session, "interrupted before the restart was confirmed");
    if (dialog.Module() != -1) {
      std::fprintf(stderr, "kestrava-cli update: the module did not confirm its restart; it waits in its loader\n");
      return 1;
    }
    std::fprintf(stderr, "kestrava-cli update: the module restarted with its new firmware\n");
    return 0;
  }

  // Runs the procedure to its end. On Ctrl-C it is cancelled as "Отмена" does and
  // false comes back once it has ended.
  static bool RunProcedure(ConsoleSession& session, CFirmwareUpdateDialog& dialog) {
    session.RunUntil([&] { return dialog.IsIdle(); });
    const bool interrupted = session.Interrupted() && !dialog.IsIdle();
    if (interrupted) dialog.OnCancel();
    // A link that closed or a cancel still brings a result that ends the procedure.
    session.Core().Queue().PumpUntil([&] { return dialog.IsIdle(); }, kEndWait);
    return !interrupted;
  }

  static int Broken(ConsoleSession& session, const char* what) {
    std::fprintf(stderr, "kestrava-cli update: %s (%s)\n", what, session.Core().Engine().GetStateText().c_str());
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
