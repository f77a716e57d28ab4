#pragma once
// CPasswordDialog: the password entry window's logic. It holds the control password the
// user gave (HeldPassword) with its block, which every request that changes the system
// copies (PasswordAccess). The main window opens it with "Пароль" and wipes the password
// when the link goes down (PasswordWindowHooks); every requester opens it when the system
// refuses a request for want of the password (OpenRequired). The user then repeats the
// refused operation himself.
//
// The window is modeless and long-lived; the screen is reached only through the attached
// view, which may be missing (the command-line tool has none). UI thread only.

#include <cstdint>
#include <string>

#include "access/HeldPassword.h"
#include "access/PasswordDialogView.h"
#include "monitor/PasswordAccess.h"
#include "monitor/PasswordWindowHooks.h"

namespace kestrava {

class CPasswordDialog : public PasswordAccess, public PasswordWindowHooks {
 public:
  CPasswordDialog() = default;
  // The edit's copy is emptied and the held password wiped.
  ~CPasswordDialog() override;

  // The view that shows the window (non-owning; null detaches). Attaching sets the
  // static texts and leaves the window hidden.
  void AttachView(PasswordDialogView* view);

  // "Пароль" of the main window: the masked held password in the edit, the check box
  // cleared and shown only when a password is held.
  void OpenForEntry() override;
  // The system refused a request (reply 0x45): an empty edit and the prompt that says
  // whether no password was given or the one given was not accepted.
  void OpenRequired() override;
  // Wipes the held password, takes `text` (wiping the caller's copy), hides the window.
  void SetHeldPassword(std::string& text);
  // Wipes the held password (link down); hides the window.
  void ForgetPassword() override;
  void CopyBlockTo(uint8_t* destination) const override;

  // Handlers called by the view.
  void OnClearClicked();  // the edit is enabled exactly when the check box is clear
  void OnOk();            // "Да": takes the edit's text unchanged, or forgets when ticked
  void OnCancel();        // "Отмена" and the close box: hides, nothing changes

  const HeldPassword& Held() const { return held_; }
  bool IsShown() const { return shown_; }
  // The prompt the window showed last, and how often the system asked for the
  // password (OpenRequired) in this run.
  const std::string& PromptText() const { return prompt_; }
  int TimesRequired() const { return timesRequired_; }

 private:
  void Open(const std::string& prompt, bool showClearBox);
  void Apply();

  PasswordDialogView* view_ = nullptr;
  HeldPassword held_;
  std::string prompt_;
  bool shown_ = false;
  int timesRequired_ = 0;
};

}  // namespace kestrava
