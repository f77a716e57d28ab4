/*
 * Drives CChangePasswordDialog through its event handlers, with a recording view instead of a
 * window and a fake prompt instead of message boxes. Run calls the view's whileOpen hook while the
 * view counts as open, so the typing and button presses of the user are played there, and the
 * outcome is checked once Run has returned. Accepted passwords are then fetched through the
 * dialog's Take methods.
 */
#include "access/CChangePasswordDialog.h"

#include <gtest/gtest.h>

#include "FakePasswordViews.h"
#include "monitor/FakePrompt.h"

namespace kestrava {
namespace {

using C = ChangePasswordControl;

class ChangePasswordDialogTest : public testing::Test {
 protected:
  // The dialog keeps a pointer to the view and is declared after it and the prompt, so it is
  // destroyed before both.
  ChangePasswordDialogTest() : dialog(prompt) { dialog.AttachView(&view); }

  std::string Taken(bool old) {
    // The string starts non-empty, so an expected "" shows that the dialog overwrote it and did
    // not just leave it alone.
    std::string text = "leftover";
    if (old) dialog.TakeOldPassword(text); else dialog.TakeNewPassword(text);
    return text;
  }

  test::FakePrompt prompt;
  test::FakeChangePasswordView view;
  CChangePasswordDialog dialog;
};

TEST_F(ChangePasswordDialogTest, OpensWithProtectionOnAndItsTexts) {
  view.whileOpen = [&] {
    // The fake starts with protect false and reports a control as disabled until it is enabled, so
    // these checks pass only if the dialog sets both itself.
    EXPECT_TRUE(view.protect);
    for (C control : {C::Rules, C::NewLabel, C::ConfirmLabel, C::NewEdit, C::ConfirmEdit, C::OldEdit})
      EXPECT_TRUE(view.Enabled(control)) << static_cast<int>(control);
    dialog.OnCancel();
  };
  EXPECT_FALSE(dialog.Run());
  EXPECT_EQ(view.texts[C::Title], "Изменение пароля");
  EXPECT_EQ(view.texts[C::Protect], "Разрешить защиту паролем ");
  EXPECT_EQ(view.texts[C::OldLabel], "Введите старый пароль: ");
  EXPECT_EQ(view.texts[C::Rules],
            "Пароль может быть длиной от 1 до 10 символов и должен содержать следующие символы: цифры от 0 до 9, "
            "буквы a...z и A...Z ");
  EXPECT_EQ(view.texts[C::SetButton], "Установить");
}

TEST_F(ChangePasswordDialogTest, ValidNewPasswordIsHandedOverAndTheEditsEmptied) {
  view.whileOpen = [&] {
    view.Type("old1", "New2", "New2");
    dialog.OnSet();
  };
  EXPECT_TRUE(dialog.Run());
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(Taken(true), "old1");
  EXPECT_EQ(Taken(false), "New2");
  EXPECT_EQ(Taken(false), "");  // handed over once
  for (C edit : {C::OldEdit, C::NewEdit, C::ConfirmEdit}) EXPECT_EQ(view.EditText(edit), "");
}

TEST_F(ChangePasswordDialogTest, RefusedNewPasswordsKeepTheDialogOpen) {
  struct Case {
    std::string newPassword, confirmation, message;
  };
  // The first pair differs, so the mismatch text is expected. The others match and fail on
  // content: eleven characters where ten is the limit, a space, and nothing at all.
  const std::vector<Case> cases = {
      {"abc", "abd", "Введенный пароль отличается от первоначального"},
      {"abcdefghijk", "abcdefghijk", "Новый пароль недействителен"},
      {"ab cd", "ab cd", "Новый пароль недействителен"},
      {"", "", "Новый пароль недействителен"},
  };
  for (const Case& c : cases) {
    prompt.shown.clear();
    bool stayedOpen = false;
    view.whileOpen = [&] {
      view.Type("old", c.newPassword, c.confirmation);
      dialog.OnSet();
      // Read between OnSet and OnCancel, because the view is closed after Run in either case.
      stayedOpen = view.open;
      EXPECT_EQ(view.EditText(C::NewEdit), "");
      EXPECT_EQ(view.EditText(C::ConfirmEdit), "");
      EXPECT_EQ(view.EditText(C::OldEdit), "old");
      dialog.OnCancel();
    };
    EXPECT_FALSE(dialog.Run()) << c.newPassword;
    EXPECT_TRUE(stayedOpen) << c.newPassword;
    ASSERT_EQ(prompt.shown.size(), 1u) << c.newPassword;
    EXPECT_EQ(prompt.shown[0].text, c.message);
    EXPECT_EQ(prompt.shown[0].caption, "Изменение пароля");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
    // Cancelling after a refusal must not hand over the old password, although its edit still held
    // "old".
    EXPECT_EQ(Taken(true), "");
  }
}

TEST_F(ChangePasswordDialogTest, ProtectionOffDisablesTheNewFieldsAndAcceptsAtOnce) {
  view.whileOpen = [&] {
    // With protection on, this input would be refused, as the new password has a space and the
    // confirmation is empty. Acceptance shows that neither is examined.
    view.Type("old", "typed anyway", "");
    view.protect = false;
    dialog.OnProtectClicked();
    for (C control : {C::Rules, C::NewLabel, C::ConfirmLabel, C::NewEdit, C::ConfirmEdit})
      EXPECT_FALSE(view.Enabled(control)) << static_cast<int>(control);
    EXPECT_TRUE(view.Enabled(C::OldEdit));
    dialog.OnSet();
  };
  EXPECT_TRUE(dialog.Run());
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(Taken(true), "old");
  EXPECT_EQ(Taken(false), "");
}

TEST(ChangePasswordDialogWithoutView, CountsAsCancelled) {
  test::FakePrompt prompt;
  CChangePasswordDialog dialog(prompt);
  EXPECT_FALSE(dialog.Run());
}

}  // namespace
}  // namespace kestrava
