#pragma once
// The screen side of the password change dialog: an introduction, the old password,
// the check box "Разрешить защиту паролем " (text left of the box), the rules, the new
// password and its confirmation (all three edits password-style), "Установить" and
// "Отмена". The view shows what CChangePasswordDialog tells it and forwards the check
// box and the buttons to it. UI thread only.

#include <string>

namespace kestrava {

// The controls, numbered as in the dialog's template.
enum class ChangePasswordControl : int {
  Title = 0,
  Intro = -1,     // static texts without an id of their own
  OldLabel = -2,
  OldEdit = 1044,
  Protect = 1198,
  Rules = 1201,
  NewLabel = 1202,
  NewEdit = 1043,
  ConfirmLabel = 1203,
  ConfirmEdit = 1053,
  SetButton = 1,     // default button
  CancelButton = 2,  // also the escape key and the close box
};

class ChangePasswordDialogView {
 public:
  virtual ~ChangePasswordDialogView() = default;

  virtual void SetControlText(ChangePasswordControl control, const std::string& text) = 0;
  virtual void EnableControl(ChangePasswordControl control, bool enabled) = 0;
  virtual void SetProtectChecked(bool checked) = 0;
  virtual bool IsProtectChecked() const = 0;
  // The text of one of the three edits, and emptying it.
  virtual std::string EditText(ChangePasswordControl edit) const = 0;
  virtual void ClearEdit(ChangePasswordControl edit) = 0;
  // Shows the dialog and runs a nested event loop until EndDialog (called from one of
  // CChangePasswordDialog's handlers). Results keep being handled meanwhile.
  virtual void RunModal() = 0;
  // Ends the modal run and hides the dialog.
  virtual void EndDialog() = 0;
};

}  // namespace kestrava
