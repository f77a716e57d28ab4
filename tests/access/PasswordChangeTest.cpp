// The password change procedure on a stand-in for the system parameter bar, against the
// in-process power-system simulator.
#include "access/PasswordChangeProcedure.h"

#include <gtest/gtest.h>

#include "FakePasswordViews.h"
#include "access/PasswordChangeHost.h"
#include "link/LinkEngine.h"
#include "support/SimCoreFixture.h"

namespace kestrava::test {
namespace {

using Outcome = CModuleControlDialog::Outcome;

// The bar's side of the procedure: its state, title and operation text, and the
// replies it hands on while it is PasswordChange.
class FakeSystemBar : public LinkClient, public PasswordChangeHost {
 public:
  explicit FakeSystemBar(UiQueue& queue) : LinkClient(queue) {}

  void OnLinkMessage(uint32_t message, uint32_t wParam, uint8_t* frame) override {
    // The state string is the gate: replies pass while it is "PasswordChange", so one that comes
    // after Finish or Reset does not reach the procedure.
    if (message == WM_PARAMETER_REPLY && state == "PasswordChange" && procedure != nullptr)
      procedure->OnParameterReply(wParam, frame);
  }
  LinkClient& ReplyClient() override { return *this; }
  int TargetModule() const override { return target; }
  std::string Title() const override { return "Параметры системы"; }
  void SetOperationText(const std::string& text) override { operations.push_back(text); }
  void UpdateTitle() override {}
  void EnterPasswordChange() override { state = "PasswordChange"; }
  bool InPasswordChange() const override { return state == "PasswordChange"; }
  // Shares the journal with Finish and Reset, so a test can check the order of the calls and not
  // just that they came.
  void MarkValuesNotRead() override { journal.push_back("NotRead"); }
  void Finish() override {
    state = "Ready";
    journal.push_back("Finish");
  }
  void Reset() override {
    state = "NoLink";
    journal.push_back("Reset");
  }
  void NoteAnswered(int) override { ++answered; }

  PasswordChangeProcedure* procedure = nullptr;
  int target = kSystemModule;
  std::string state = "Ready";
  std::vector<std::string> operations;
  std::vector<std::string> journal;
  int answered = 0;
};

sim::SimOptions Protected() {
  sim::SimOptions options = QuietSystem(1);
  options.password = "Secret7";
  return options;
}

class PasswordChangeTest : public SimCoreFixture {
 protected:
  // The base is built first, so its core can supply the queue, engine, settings and dialogs to the
  // members. The options must be passed to it here, which is why a protected system needs a
  // derived fixture.
  explicit PasswordChangeTest(const sim::SimOptions& options = QuietSystem(1))
      : SimCoreFixture(options),
        bar(core.Queue()),
        procedure(bar, core.Engine(), core.Settings(), core.PasswordWindow(), core.ChangePasswordDialog(), prompt) {
    bar.procedure = &procedure;
    core.ChangePasswordDialog().AttachView(&dialogView);
  }
  // The dialog belongs to the core in the base class and outlives the view, which is a member
  // here. Without detaching, the dialog would keep a pointer to a destroyed view.
  ~PasswordChangeTest() override { core.ChangePasswordDialog().AttachView(nullptr); }

  // Runs the change with the passwords the user types into the change dialog.
  void Change(const std::string& oldPassword, const std::string& newPassword, bool protect = true) {
    // The user's script must be in place before Begin, because the dialog opens, plays it and
    // closes within its modal run.
    dialogView.PlaySet(core.ChangePasswordDialog(), oldPassword, newPassword, protect);
    procedure.Begin();
    ASSERT_TRUE(WaitFor([&] { return bar.state != "PasswordChange"; }));
  }
  // Disconnects module 1's output (a request that changes the system) with the block held now.
  Outcome Disconnect() {
    core.ModuleControl().OpenFor(1);
    core.ModuleControl().OnDisconnectOutput();
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is
    // reported and the last outcome is returned all the same.
    EXPECT_TRUE(WaitFor([&] { return core.ModuleControl().Step() == CommandStep::Idle; }));
    return core.ModuleControl().LastOutcome();
  }
  void Hold(const std::string& text) {
    // The setter gets a copy because the caller's text is const and may be a literal.
    std::string copy = text;
    core.PasswordWindow().SetHeldPassword(copy);
  }

  FakeChangePasswordView dialogView;
  FakeSystemBar bar;
  PasswordChangeProcedure procedure;
};

TEST_F(PasswordChangeTest, NewPasswordThroughAllFourWordsProtectsTheSystem) {
  Connect();
  ASSERT_EQ(Disconnect(), Outcome::Confirmed);  // no protection yet
  // Drops anything the disconnect showed, so that the messages compared next come from the change
  // alone.
  prompt.shown.clear();
  Change("", "NewPass1");
  ASSERT_EQ(Messages(), std::vector<std::string>{"Пароль успешно изменен"});
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::None);
  EXPECT_EQ(prompt.shown[0].caption, "Параметры системы");
  EXPECT_EQ(bar.journal, std::vector<std::string>{"Finish"});
  EXPECT_EQ(bar.operations, (std::vector<std::string>{" - Проверка пароля..", " - Установка пароля"}));
  EXPECT_EQ(dialogView.runs, 1);
  // The program holds the new password, and the next changing request carries it.
  EXPECT_EQ(core.PasswordWindow().Held().Text(), "NewPass1");
  prompt.shown.clear();
  EXPECT_EQ(Disconnect(), Outcome::Confirmed);
  core.PasswordWindow().ForgetPassword();
  // With the password forgotten the same request is refused. This shows that the system does
  // check, and that the confirmation before came from the password the change had left held.
  EXPECT_EQ(Disconnect(), Outcome::PasswordRequired);
  Hold("NewPass1");
  EXPECT_EQ(Disconnect(), Outcome::Confirmed);
}

class ProtectedPasswordChangeTest : public PasswordChangeTest {
 protected:
  ProtectedPasswordChangeTest() : PasswordChangeTest(Protected()) {}
};

TEST_F(ProtectedPasswordChangeTest, ClearingProtectionWritesZeroWords) {
  Connect();
  // The box is unticked, so the typed new password has no effect and the program ends up holding
  // none.
  Change("Secret7", "ignored", false);
  ASSERT_EQ(Messages(), std::vector<std::string>{"Пароль успешно изменен"});
  EXPECT_TRUE(core.PasswordWindow().Held().Empty());
  // Anyone may change the system now.
  prompt.shown.clear();
  EXPECT_EQ(Disconnect(), Outcome::Confirmed);
  // A block that matches nothing must pass as well as the empty one, since an unprotected system
  // does not compare it.
  Hold("whatever");
  EXPECT_EQ(Disconnect(), Outcome::Confirmed);
}

TEST_F(ProtectedPasswordChangeTest, WrongOldPasswordChangesNothing) {
  Connect();
  Change("Secret8", "Other1");
  ASSERT_EQ(Messages(), std::vector<std::string>{
                            "Невозможно изменить пароль. Старый пароль отвергнут.\r\nДействителен старый пароль."});
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  // The phase is back at its start, so a later Begin finds the procedure as new.
  EXPECT_EQ(procedure.CurrentPhase(), PasswordChangeProcedure::Phase::CheckSupport);
  EXPECT_EQ(bar.journal, std::vector<std::string>{"Finish"});
  // The old password still holds; the new one does not.
  Hold("Other1");
  prompt.shown.clear();
  // Both passwords are tried: the new one must be refused and the old one accepted, or the failed
  // change would have altered something.
  EXPECT_EQ(Disconnect(), Outcome::PasswordRequired);
  Hold("Secret7");
  EXPECT_EQ(Disconnect(), Outcome::Confirmed);
}

TEST_F(ProtectedPasswordChangeTest, CancelInTheDialogFinishesTheBar) {
  Connect();
  // Replaces the script with a bare cancel. The dialog opens after the support check was answered,
  // hence the one answer or more counted below.
  dialogView.whileOpen = [&] { core.ChangePasswordDialog().OnCancel(); };
  procedure.Begin();
  ASSERT_TRUE(WaitFor([&] { return bar.state != "PasswordChange"; }));
  EXPECT_EQ(bar.journal, std::vector<std::string>{"Finish"});
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_GE(bar.answered, 1);
}

TEST_F(PasswordChangeTest, SilenceEndsWithLinkErrorAndTheOldPasswordSuffix) {
  Connect();
  // The change is aimed at the bypass module, which the next line makes silent. The support check
  // then gets no answer, the dialog never opens, and as no word was written the text names the old
  // password without "or none".
  bar.target = kBypassModule;
  ASSERT_EQ(system.SetPresence(sim::SimUnitRef{0, 0xFA}, sim::SimPresence::Silent), "");
  procedure.Begin();
  ASSERT_TRUE(WaitFor([&] { return bar.state != "PasswordChange"; }));
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Невозможно изменить пароль. \r\nОшибка связи.\r\nДействителен старый пароль."});
  EXPECT_EQ(bar.journal, (std::vector<std::string>{"NotRead", "Finish"}));
  EXPECT_EQ(dialogView.runs, 0);
}

TEST_F(PasswordChangeTest, LinkDownAtTheStartResetsTheBar) {
  // There is no Connect before this call. The reset and the message are checked right after Begin
  // returns, so they must happen inside it and not through a later reply.
  procedure.Begin();
  EXPECT_EQ(bar.journal, std::vector<std::string>{"Reset"});
  EXPECT_EQ(Messages(), std::vector<std::string>{"Соединение потеряно"});
}

}  // namespace
}  // namespace kestrava::test
