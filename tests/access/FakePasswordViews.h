#pragma once
// Recording stand-ins for the views of the password entry window and the password change
// dialog. The change dialog's modal run calls `whileOpen`, which plays the user. UI
// thread only.

#include <functional>
#include <map>
#include <string>

#include "access/CChangePasswordDialog.h"
#include "access/ChangePasswordDialogView.h"
#include "access/PasswordDialogView.h"

namespace kestrava::test {

class FakePasswordView : public PasswordDialogView {
 public:
  void SetControlText(PasswordControl control, const std::string& text) override { texts[control] = text; }
  void SetPasswordText(const std::string& text) override { edit = text; }
  std::string PasswordText() const override { return edit; }
  void SetClearChecked(bool checked) override { clearChecked = checked; }
  bool IsClearChecked() const override { return clearChecked; }
  void ShowClearBox(bool shown) override { clearBoxVisible = shown; }
  void EnableEdit(bool enabled) override { editEnabled = enabled; }
  void FocusEdit() override { editFocused = true; }
  void Present() override { visible = true; }
  void Hide() override { visible = false; }

  std::map<PasswordControl, std::string> texts;
  std::string edit;
  bool clearChecked = false;
  bool clearBoxVisible = false;
  bool editEnabled = false;
  bool editFocused = false;
  bool visible = false;
};

class FakeChangePasswordView : public ChangePasswordDialogView {
 public:
  using C = ChangePasswordControl;

  void SetControlText(C control, const std::string& text) override { texts[control] = text; }
  void EnableControl(C control, bool enabled) override { enabled_[control] = enabled; }
  void SetProtectChecked(bool checked) override { protect = checked; }
  bool IsProtectChecked() const override { return protect; }
  std::string EditText(C edit) const override {
    const auto it = edits.find(edit);
    return it == edits.end() ? std::string() : it->second;
  }
  void ClearEdit(C edit) override { edits[edit].clear(); }
  void RunModal() override {
    open = true;
    ++runs;
    if (whileOpen) whileOpen();
    open = false;
  }
  void EndDialog() override { open = false; }

  bool Enabled(C control) const {
    const auto it = enabled_.find(control);
    return it != enabled_.end() && it->second;
  }
  // Types the three passwords as the user would.
  void Type(const std::string& oldPassword, const std::string& newPassword, const std::string& confirmation) {
    edits[C::OldEdit] = oldPassword;
    edits[C::NewEdit] = newPassword;
    edits[C::ConfirmEdit] = confirmation;
  }

  // The next run of `dialog` plays a user who types the passwords (the new one twice),
  // sets "Разрешить защиту паролем" to `checked` and presses "Установить".
  void PlaySet(CChangePasswordDialog& dialog, const std::string& oldPassword, const std::string& newPassword,
               bool checked) {
    whileOpen = [=, this, &dialog] {
      Type(oldPassword, newPassword, newPassword);
      protect = checked;
      dialog.OnProtectClicked();
      dialog.OnSet();
    };
  }

  std::map<C, std::string> texts;
  std::map<C, std::string> edits;
  std::map<C, bool> enabled_;
  bool protect = false;
  bool open = false;
  int runs = 0;
  std::function<void()> whileOpen;
};

}  // namespace kestrava::test
