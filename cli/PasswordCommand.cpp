#include "cli/PasswordCommand.h"

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "access/CChangePasswordDialog.h"
#include "access/ChangePasswordDialogView.h"
#include "access/PackPassword.h"
#include "access/PasswordChangeHost.h"
#include "access/PasswordChangeProcedure.h"
#include "app/StringTable.h"
#include "app/TextHelpers.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleSession.h"
#include "cli/PasswordInput.h"
#include "link/LinkClient.h"
#include "link/LinkEngine.h"

namespace kestrava {

namespace {

// The system parameter bar's part in the change on a console: its state and title, and
// the replies handed on to the procedure while it runs.
class ConsolePasswordBar : public LinkClient, public PasswordChangeHost {
 public:
  ConsolePasswordBar(SupervisorCore& core, int target) : LinkClient(core.Queue()), core_(core), target_(target) {}

  // The procedure takes the bar in its constructor, so the bar has to exist first and gets the
  // procedure afterwards. Until then replies are dropped.
  void Attach(PasswordChangeProcedure* procedure) { procedure_ = procedure; }
  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    // A parameter reply that arrives before EnterPasswordChange or after Finish or Reset does not
    // belong to the change and is ignored.
    if (message == WM_PARAMETER_REPLY && changing_ && procedure_ != nullptr) procedure_->OnParameterReply(wParam, frame);
  }
  LinkClient& ReplyClient() override { return *this; }
  int TargetModule() const override { return target_; }
  std::string Title() const override { return Text(IDS_MAIN_SYSTEM_PARAMETERS); }
  void SetOperationText(const std::string&) override {}
  void UpdateTitle() override {}
  // Sets the flag that Run waits on. Both Finish and Reset clear it, so the wait ends whether the
  // change was completed or abandoned.
  void EnterPasswordChange() override { changing_ = true; }
  bool InPasswordChange() const override { return changing_; }
  void MarkValuesNotRead() override {}
  void Finish() override { changing_ = false; }
  void Reset() override { changing_ = false; }
  void NoteAnswered(int moduleId) override { core_.MainDialog().NoteAnswered(moduleId); }

 private:
  SupervisorCore& core_;
  int target_;
  PasswordChangeProcedure* procedure_ = nullptr;
  bool changing_ = false;
};

// The change dialog filled from the command line: "Установить" is pressed at once, and a
// dialog that stays open (a refused new password) is cancelled. Wipes its texts.
class ConsoleChangeView : public ChangePasswordDialogView {
 public:
  using C = ChangePasswordControl;

  // Empties the caller's two strings: each text is moved over by copy and wipe, and the destructor
  // wipes the copies. The confirmation is simply the new password again, as a typed one was
  // already compared in ReadPasswords.
  ConsoleChangeView(CChangePasswordDialog& dialog, std::string& oldPassword, std::string& newPassword, bool protect)
      : dialog_(dialog), protect_(protect) {
    Take(oldPassword, old_);
    Take(newPassword, new_);
    confirm_ = new_;
  }
  ~ConsoleChangeView() override {
    WipeText(old_);
    WipeText(new_);
    WipeText(confirm_);
  }

  void SetControlText(C, const std::string&) override {}
  void EnableControl(C, bool) override {}
  void SetProtectChecked(bool) override {}  // the command line decides
  bool IsProtectChecked() const override { return protect_; }
  std::string EditText(C edit) const override {
    switch (edit) {
      case C::OldEdit: return old_;
      case C::NewEdit: return new_;
      case C::ConfirmEdit: return confirm_;
      default: return std::string();
    }
  }
  void ClearEdit(C) override {}  // the texts are needed for the one run; wiped at the end
  void RunModal() override {
    open_ = true;
    // When the dialog accepts the texts it calls EndDialog within OnSet, which clears open_, and
    // the cancel is skipped. If open_ is still true, OnCancel ends the dialog so that the
    // procedure is not left waiting for a user.
    dialog_.OnSet();
    if (open_) dialog_.OnCancel();
  }
  void EndDialog() override { open_ = false; }

 private:
  static void Take(std::string& from, std::string& to) {
    to = from;
    WipeText(from);
  }

  CChangePasswordDialog& dialog_;
  bool protect_;
  bool open_ = false;
  std::string old_, new_, confirm_;
};

class PasswordCommand : public Subcommand {
 public:
  const char* Name() const override { return "password"; }
  const char* Usage() const override {
    return "password change --port NAME [--password-file FILE] [--new-password-file FILE | --disable] "
           "[--module system|0|bypass] [--baud B] [--timeout MS] [--phase 0-3]";
  }
  const char* Summary() const override { return "change the control password, or switch the protection off"; }

  void AddOptions(CLI::App& app) override {
    app.add_option("action", action_, "change");
    link_.AddTo(app);
    old_.AddTo(app, "the password the system holds now, from the first line of FILE (default: typed, or none)");
    new_.AddTo(app, "the new password, from the first line of FILE (default: typed twice)");
    AddFlag(app, "--disable", &disable_, "switch the password protection off");
    AddTextOption(app, "--module", &moduleText_, "UNIT", "where the password is kept: system (default), 0 or bypass");
  }

  bool CheckOptions(std::string* error) override {
    if (action_ != "change") return *error = "say change", false;
    if (!link_.Check(error)) return false;
    if (disable_ && new_.FileGiven()) return *error = "--disable takes no new password", false;
    if (!moduleText_.given || moduleText_.text == "system") return target_ = kSystemModule, true;
    if (moduleText_.text == "0") return target_ = kModuleOffBus, true;
    if (moduleText_.text == "bypass") return target_ = kBypassModule, true;
    return *error = "--module must be system, 0 or bypass", false;
  }

  int Run() override {
    std::string oldPassword, newPassword, error;
    // Both files are refused before either password is typed.
    if (!old_.CheckFile(&error) || !new_.CheckFile(&error)) {
      std::fprintf(stderr, "kestrava-cli password: %s\n", error.c_str());
      return 2;
    }
    if (!ReadPasswords(oldPassword, newPassword, &error)) {
      WipeText(oldPassword);
      WipeText(newPassword);
      std::fprintf(stderr, "kestrava-cli password: %s\n", error.c_str());
      return interrupted_ ? 1 : 2;
    }
    ConsoleSession session(link_);
    SupervisorCore& core = session.Core();
    ConsoleChangeView view(core.ChangePasswordDialog(), oldPassword, newPassword, !disable_);
    if (!session.Connect(Name())) return 1;
    if (!session.RunCycles(1)) {
      std::fprintf(stderr, "kestrava-cli password: the link did not come up (%s)\n", core.Engine().GetStateText().c_str());
      return 1;
    }
    ConsolePasswordBar bar(core, target_);
    PasswordChangeProcedure procedure(bar, core.Engine(), core.Settings(), core.PasswordWindow(),
                                      core.ChangePasswordDialog(), session.Prompt());
    bar.Attach(&procedure);
    core.ChangePasswordDialog().AttachView(&view);
    procedure.Begin();
    session.RunUntil([&] { return !bar.InPasswordChange(); });
    core.ChangePasswordDialog().AttachView(nullptr);
    const bool done = session.Prompt().LastText() == Text(IDS_CHANGE_DONE);
    if (!done && session.LinkLost())
      std::fprintf(stderr, "kestrava-cli password: the link closed (%s)\n", core.Engine().GetStateText().c_str());
    session.Exit();
    return done ? 0 : 1;
  }

 private:
  // The old password (empty when none is given and none can be typed) and the new one,
  // checked as the change dialog checks it. They are read before the session starts, so
  // each prompt takes the interrupt signals itself while it waits.
  bool ReadPasswords(std::string& oldPassword, std::string& newPassword, std::string* error) {
    if (!old_.Read(oldPassword, true, "Старый пароль: ", error) && !error->empty()) {
      interrupted_ = old_.Interrupted();
      return false;
    }
    if (disable_) return true;
    if (!new_.Read(newPassword, true, "Новый пароль: ", error)) {
      interrupted_ = new_.Interrupted();
      if (error->empty()) *error = "give the new password with --new-password-file FILE, or type it at a terminal";
      return false;
    }
    if (!new_.FileGiven()) {
      std::string confirmation;
      const TypedLine typed = ReadHiddenLine("Подтвердите новый пароль: ", confirmation);
      const bool same = confirmation == newPassword;
      WipeText(confirmation);
      if (typed == TypedLine::Interrupted) return interrupted_ = true, *error = "interrupted", false;
      if (!same) return *error = Text(IDS_CHANGE_MISMATCH), false;
    }
    if (!PackPassword(newPassword, nullptr)) return *error = Text(IDS_CHANGE_INVALID), false;
    return true;
  }

  std::string action_;
  LinkOptions link_;
  PasswordInput old_{"--password-file", "old password"};
  PasswordInput new_{"--new-password-file", "new password"};
  bool disable_ = false;
  bool interrupted_ = false;  // at a password prompt
  OptionText moduleText_;
  int target_ = kSystemModule;
};

}  // namespace

std::unique_ptr<Subcommand> MakePasswordCommand() { return std::make_unique<PasswordCommand>(); }

}  // namespace kestrava
