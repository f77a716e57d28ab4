/*
 * Drives the password dialog through a fake view that records what is shown and lets a test type
 * and tick as the user would. A test opens the dialog, changes the view's fields, then calls OnOk
 * or OnCancel and checks the view, the held text and the block made from it. Opening must come
 * before typing, because opening sets the edit text itself. The last test runs a dialog with no
 * view attached.
 */
#include "access/CPasswordDialog.h"

#include <gtest/gtest.h>

#include "FakePasswordViews.h"

namespace kestrava {
namespace {

const std::string kRequired = "Эта операция требует пароль. Введите его ниже и повторите ввод.";
const std::string kRefused =
    "Ранее введенный пароль не принят. Введите новый пароль и повторите ввод. Пожалуйста проверьте не включен ли Caps Lock";

class PasswordDialogTest : public testing::Test {
 protected:
  PasswordDialogTest() { dialog.AttachView(&view); }

  PasswordBlock Block() const {
    PasswordBlock block;
    // Filled with a non-zero value first, so an all-zero result proves that CopyBlockTo wrote the
    // whole block instead of leaving it untouched.
    block.fill(0xEE);
    dialog.CopyBlockTo(block.data());
    return block;
  }
  void Enter(const std::string& text) {
    dialog.OpenForEntry();
    // Set after opening, which would otherwise replace it with the held password or an empty text.
    view.edit = text;
    dialog.OnOk();
  }

  // Declared before the dialog, so it is destroyed after it and the pointer given to AttachView
  // stays valid.
  test::FakePasswordView view;
  CPasswordDialog dialog;
};

TEST_F(PasswordDialogTest, AttachedHiddenWithItsTexts) {
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(view.texts[PasswordControl::Title], "Введите пароль");
  EXPECT_EQ(view.texts[PasswordControl::Prompt], "Если система защищена паролем Вы можете ввести его ниже");
  EXPECT_EQ(view.texts[PasswordControl::ClearHeld], "Очистить пароль в памяти Kestrava");
  EXPECT_EQ(view.texts[PasswordControl::Label], "Пароль:");
  EXPECT_EQ(view.texts[PasswordControl::OkButton], "Да");
  EXPECT_EQ(view.texts[PasswordControl::CancelButton], "Отмена");
  EXPECT_EQ(Block(), PasswordBlock{});
}

TEST_F(PasswordDialogTest, EntryWithoutAndWithAHeldPassword) {
  dialog.OpenForEntry();
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(view.editFocused);
  EXPECT_EQ(view.texts[PasswordControl::Prompt], "Если система инвертора защищена паролем, Вы можете ввести его ниже");
  EXPECT_EQ(view.edit, "");
  EXPECT_FALSE(view.clearBoxVisible);
  view.edit = "Secret1";
  dialog.OnOk();
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(dialog.Held().Text(), "Secret1");
  // The upper four bits of the first byte match the seven characters of "Secret1".
  EXPECT_EQ(Block()[0] >> 4, 7);

  dialog.OpenForEntry();
  EXPECT_EQ(view.edit, "Secret1");  // shown masked by the view
  EXPECT_TRUE(view.clearBoxVisible);
  EXPECT_FALSE(view.clearChecked);
  EXPECT_TRUE(view.editEnabled);
}

TEST_F(PasswordDialogTest, TickingTheClearBoxDisablesTheEditAndForgets) {
  Enter("abc");
  dialog.OpenForEntry();
  view.clearChecked = true;
  dialog.OnClearClicked();
  EXPECT_FALSE(view.editEnabled);
  // Unticking before OK undoes the disabling; the password is forgotten only when OK finds the box
  // ticked.
  view.clearChecked = false;
  dialog.OnClearClicked();
  EXPECT_TRUE(view.editEnabled);
  view.clearChecked = true;
  dialog.OnOk();
  EXPECT_TRUE(dialog.Held().Empty());
  EXPECT_EQ(Block(), PasswordBlock{});
  EXPECT_EQ(view.edit, "");
}

TEST_F(PasswordDialogTest, AnyEntryIsHeldButOnlyAValidOneGivesABlock) {
  Enter("with space");
  EXPECT_EQ(dialog.Held().Text(), "with space");
  EXPECT_EQ(Block(), PasswordBlock{});
  Enter("ok");
  EXPECT_NE(Block(), PasswordBlock{});
}

TEST_F(PasswordDialogTest, RequiredSaysWhetherAPasswordWasGiven) {
  dialog.OpenRequired();
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.texts[PasswordControl::Prompt], kRequired);
  EXPECT_FALSE(view.clearBoxVisible);
  dialog.OnCancel();
  EXPECT_FALSE(view.visible);

  // A held password changes the next request's prompt from kRequired to kRefused.
  Enter("wrong");
  dialog.OpenRequired();
  EXPECT_EQ(view.texts[PasswordControl::Prompt], kRefused);
  EXPECT_EQ(dialog.PromptText(), kRefused);
  EXPECT_EQ(view.edit, "");  // the refused password is not offered again
  EXPECT_FALSE(view.clearBoxVisible);
  // Counts both OpenRequired calls; the OpenForEntry made by Enter between them adds nothing.
  EXPECT_EQ(dialog.TimesRequired(), 2);
  // Cancel keeps the password held.
  dialog.OnCancel();
  EXPECT_EQ(dialog.Held().Text(), "wrong");
}

TEST_F(PasswordDialogTest, LosingTheLinkHidesTheWindowAndWipesThePassword) {
  Enter("abc");
  dialog.OpenForEntry();
  dialog.ForgetPassword();
  EXPECT_FALSE(view.visible);
  EXPECT_TRUE(dialog.Held().Empty());
  EXPECT_EQ(view.edit, "");
  EXPECT_EQ(Block(), PasswordBlock{});
}

TEST_F(PasswordDialogTest, SettingThePasswordWipesTheCallersCopy) {
  std::string given = "New1";
  // Takes a modifiable string and empties it, so the caller must not need the text afterwards.
  dialog.SetHeldPassword(given);
  EXPECT_TRUE(given.empty());
  EXPECT_EQ(dialog.Held().Text(), "New1");
  EXPECT_FALSE(view.visible);
}

TEST(PasswordDialogWithoutView, HoldsAndCountsRequests) {
  CPasswordDialog dialog;
  dialog.OpenRequired();
  EXPECT_EQ(dialog.PromptText(), kRequired);
  EXPECT_TRUE(dialog.IsShown());
  std::string given = "x";
  dialog.SetHeldPassword(given);
  // Setting a password also ends the open request, tracked here without a view.
  EXPECT_FALSE(dialog.IsShown());
  EXPECT_EQ(dialog.TimesRequired(), 1);
}

}  // namespace
}  // namespace kestrava
