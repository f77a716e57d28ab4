// The control password's change as the user runs it: the password button of the system
// parameter window owned by the run's core, the change dialog played by a recording
// view, against the in-process power-system simulator. What the change achieved is
// checked by the next parameter set, which the system accepts only under the password
// it now holds.
#include <gtest/gtest.h>

#include <string>

#include "BarControls.h"
#include "access/FakePasswordViews.h"
#include "support/SimCoreFixture.h"

namespace kestrava::test {
namespace {

constexpr char kOldPassword[] = "Secret7";
constexpr char kNewPassword[] = "NewPass1";
constexpr int kSystemNumberSlot = 23;
constexpr char kSetDone[] = "Параметр успешно изменен";

sim::SimOptions Unprotected() { return QuietSystem(1); }

sim::SimOptions Protected() {
  sim::SimOptions options = QuietSystem(1);
  options.password = kOldPassword;
  return options;
}

class SystemPasswordChangeTest : public SimCoreFixture {
 protected:
  explicit SystemPasswordChangeTest(const sim::SimOptions& options) : SimCoreFixture(options) {
    core.ChangePasswordDialog().AttachView(&dialogView);
  }
  ~SystemPasswordChangeTest() override { core.ChangePasswordDialog().AttachView(nullptr); }

  CSystemParameterBar& Bar() { return core.SystemBar(); }
  void ConnectReady() {
    Connect();
    ASSERT_TRUE(WaitFor([&] { return Bar().State() == BarState::Ready; }));
    prompt.shown.clear();
  }
  // The user presses "Изменить" and types the passwords into the change dialog.
  void Change(const std::string& oldPassword, const std::string& newPassword, bool protect = true) {
    dialogView.PlaySet(core.ChangePasswordDialog(), oldPassword, newPassword, protect);
    Bar().OnPasswordButton(CSystemParameterBar::kChangePasswordButton);
    ASSERT_EQ(Bar().State(), BarState::PasswordChange);
    ASSERT_TRUE(WaitFor([&] { return Bar().State() != BarState::PasswordChange; }));
    ASSERT_TRUE(WaitFor([&] { return Bar().State() == BarState::Ready || Bar().State() == BarState::NoLink; }));
  }
  // Sets the system number under whatever password the program holds now; the text
  // the window showed, and whether the system's value changed.
  std::string SetSystemNumber(const std::string& number) {
    prompt.shown.clear();
    Type(EditOf(Bar(), kSystemNumberSlot), number);
    Bar().OnSetButton();
    EXPECT_TRUE(WaitFor([&] { return Bar().State() == BarState::Ready; }));
    return prompt.shown.empty() ? std::string() : prompt.shown.back().text;
  }
  void Hold(const std::string& text) {
    std::string copy = text;
    core.PasswordWindow().SetHeldPassword(copy);
  }

  FakeChangePasswordView dialogView;
};

class UnprotectedSystem : public SystemPasswordChangeTest {
 protected:
  UnprotectedSystem() : SystemPasswordChangeTest(Unprotected()) {}
};

class ProtectedSystem : public SystemPasswordChangeTest {
 protected:
  ProtectedSystem() : SystemPasswordChangeTest(Protected()) {}
};

TEST_F(UnprotectedSystem, NewPasswordProtectsTheNextSet) {
  ConnectReady();
  ASSERT_EQ(SetSystemNumber("3"), kSetDone);  // no protection yet
  prompt.shown.clear();
  Change("", kNewPassword);
  ASSERT_EQ(Messages(), std::vector<std::string>{"Пароль успешно изменен"});
  EXPECT_EQ(prompt.shown[0].caption, "Параметры системы");
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::None);
  EXPECT_EQ(dialogView.runs, 1);
  EXPECT_EQ(Bar().State(), BarState::Ready);
  EXPECT_EQ(Bar().Status(), ValuesStatus::Consistent);
  EXPECT_TRUE(EditOf(Bar(), kSystemNumberSlot).Enabled());
  EXPECT_EQ(Bar().Caption(), "Параметры системы - Удаленная настройка Система");
  EXPECT_EQ(core.PasswordWindow().Held().Text(), kNewPassword);

  // The program holds the new password and the system takes the set under it; without
  // it the system asks for the password.
  EXPECT_EQ(SetSystemNumber("4"), kSetDone);
  core.PasswordWindow().ForgetPassword();
  EXPECT_EQ(SetSystemNumber("5"), "");
  EXPECT_EQ(core.PasswordWindow().TimesRequired(), 1);
  Hold(kNewPassword);
  EXPECT_EQ(SetSystemNumber("5"), kSetDone);
}

TEST_F(ProtectedSystem, ClearingProtectionLetsSetsThroughWithoutPassword) {
  ConnectReady();
  EXPECT_EQ(SetSystemNumber("3"), "");  // protected, and no password held
  EXPECT_EQ(core.PasswordWindow().TimesRequired(), 1);
  prompt.shown.clear();
  Change(kOldPassword, "", false);
  ASSERT_EQ(Messages(), std::vector<std::string>{"Пароль успешно изменен"});
  EXPECT_TRUE(core.PasswordWindow().Held().Text().empty());
  EXPECT_EQ(SetSystemNumber("3"), kSetDone);
  EXPECT_EQ(core.PasswordWindow().TimesRequired(), 1);
}

TEST_F(ProtectedSystem, WrongOldPasswordLeavesTheOldOneInForce) {
  ConnectReady();
  Change("Wrong1", kNewPassword);
  ASSERT_EQ(Messages(), std::vector<std::string>{
                            "Невозможно изменить пароль. Старый пароль отвергнут.\r\nДействителен старый пароль."});
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_EQ(Bar().State(), BarState::Ready);
  EXPECT_TRUE(EditOf(Bar(), kSystemNumberSlot).Enabled());
  Hold(kNewPassword);
  EXPECT_EQ(SetSystemNumber("6"), "");
  Hold(kOldPassword);
  EXPECT_EQ(SetSystemNumber("6"), kSetDone);
}

// The port goes while the user confirms the change dialog: whether the program notices
// before or after it sent the first word, the window is reset, the user is told, and
// the new password is not held.
TEST_F(ProtectedSystem, LinkLostDuringTheChangeResetsTheWindow) {
  ConnectReady();
  dialogView.whileOpen = [&] {
    dialogView.Type(kOldPassword, kNewPassword, kNewPassword);
    dialogView.protect = true;
    core.ChangePasswordDialog().OnProtectClicked();
    server.Vanish();
    core.ChangePasswordDialog().OnSet();
  };
  Bar().OnPasswordButton(CSystemParameterBar::kChangePasswordButton);
  ASSERT_TRUE(WaitFor([&] { return Bar().State() == BarState::NoLink; }));
  std::vector<FakePrompt::Shown> fromBar;
  for (const auto& shown : prompt.shown)
    if (shown.caption == "Параметры системы") fromBar.push_back(shown);
  ASSERT_EQ(fromBar.size(), 1u) << testing::PrintToString(Messages());
  EXPECT_EQ(fromBar[0].text.rfind("Соединение потеряно", 0), 0u);
  EXPECT_EQ(fromBar[0].icon, PromptIcon::Error);
  EXPECT_EQ(Bar().Target(), -1);
  EXPECT_EQ(Bar().Caption(), "Параметры системы - Нет соединения");
  EXPECT_NE(core.PasswordWindow().Held().Text(), kNewPassword);
}

}  // namespace
}  // namespace kestrava::test
