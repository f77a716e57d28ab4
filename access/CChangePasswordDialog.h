#pragma once
// CChangePasswordDialog: the logic of the modal dialog in which the password change
// procedure asks for the old and the new password. "Установить" checks that the new
// password and its confirmation agree and that the new one is a valid password (or
// takes an empty new password when protection is switched off); the old one is taken
// unchecked. The texts it takes are wiped when they are handed over, when the dialog
// runs again and when the object goes; the edits are emptied after every run.
// Without a view the dialog counts as cancelled. UI thread only.

#include <string>

#include "access/ChangePasswordDialogView.h"

namespace kestrava {

class Prompt;

class CChangePasswordDialog {
 public:
  // `prompt` shows the dialog's messages and must outlive it.
  explicit CChangePasswordDialog(Prompt& prompt);
  ~CChangePasswordDialog();
  CChangePasswordDialog(const CChangePasswordDialog&) = delete;
  CChangePasswordDialog& operator=(const CChangePasswordDialog&) = delete;

  // The view that shows the dialog while it runs (non-owning; null detaches).
  void AttachView(ChangePasswordDialogView* view);

  // Shows the dialog modally; true when it ended with "Установить".
  bool Run();

  // Handlers called by the view.
  void OnProtectClicked();
  void OnSet();     // "Установить"
  void OnCancel();  // "Отмена", the escape key and the close box

  // After a run that ended with "Установить": hands the old and the new password over
  // into `destination` (the old content wiped) and wipes the dialog's own copy. The new
  // password is empty when protection is to be switched off.
  void TakeOldPassword(std::string& destination);
  void TakeNewPassword(std::string& destination);

 private:
  void ApplyEnabling();
  void ClearEdits();
  void End(bool confirmed);

  Prompt& prompt_;
  ChangePasswordDialogView* view_ = nullptr;
  std::string oldPassword_;
  std::string newPassword_;
  bool confirmed_ = false;
};

}  // namespace kestrava
